#include "app/ui/window_activity.h"

namespace tramelo::ui
{

WindowActivity& WindowActivity::instance()
{
    static WindowActivity activity;
    return activity;
}

} // namespace tramelo::ui
