#pragma once

#include "tests/app/core/scoped_environment.h"
#include "tests/support/temporary_folder.h"

#include <cstdlib>
#include <string>

namespace tramelo::testing
{

// For a death test whose child is started afresh: the user folders lie in the
// parent's temporary folder, in the parent and in its children alike, so both
// read and write the same files.
class ParentUserFolders
{
public:
    ParentUserFolders() : parentFolder(std::getenv(variable))
    {
        environment.isolateUserFolders(inChild() ? std::string(parentFolder) : temporary.path().string());
        if (! inChild())
            environment.set(variable, temporary.path().string());
    }

    bool inChild() const { return parentFolder != nullptr; }

private:
    static constexpr const char* variable = "TRAMELO_TEST_PARENT_USER_FOLDERS";
    const char* parentFolder;
    TemporaryFolder temporary;
    ScopedEnvironment environment;
};

} // namespace tramelo::testing
