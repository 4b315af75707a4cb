#pragma once

// A construction that a missing service or action must refuse: it throws
// std::invalid_argument naming what is missing (requireServices' message).

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace tramelo::testing
{

inline void expectRefusedWithout(const char* missing, const std::function<void()>& build)
{
    SCOPED_TRACE(missing);
    try
    {
        build();
        ADD_FAILURE() << "built without " << missing;
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
}

// One service taken out of a complete set.
template <typename Services>
struct RemovedService
{
    const char* missing;
    void (*remove)(Services&);
};

// Each case: the complete set without its one service is refused, naming it;
// the complete set itself is accepted, so a refusal of everything passes no case.
template <typename Services, typename Complete, typename Build>
void expectEachRefused(std::initializer_list<RemovedService<Services>> cases, const Complete& complete, const Build& build)
{
    for (const auto& c : cases)
    {
        Services services = complete();
        c.remove(services);
        expectRefusedWithout(c.missing, [&] { build(std::move(services)); });
    }
    EXPECT_NO_THROW(build(complete())) << "the complete set was refused";
}

} // namespace tramelo::testing
