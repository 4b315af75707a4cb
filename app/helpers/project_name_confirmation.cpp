#include "app/helpers/project_name_confirmation.h"

#include "app/helpers/project_library_texts.h"

namespace tramelo
{

bool confirmProjectNameConflict(const ConfirmDialogPresenter& showConfirmDialog, const std::string& offeredName)
{
    namespace texts = project_library_texts;
    std::string message = texts::nameConflictMessage;
    const std::string placeholder = "{name}";
    message.replace(message.find(placeholder), placeholder.size(), offeredName);
    return showConfirmDialog && showConfirmDialog({ texts::nameConflictTitle, message, texts::saveAnyway,
                                                    texts::cancel });
}

} // namespace tramelo
