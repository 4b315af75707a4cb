#pragma once

namespace tramelo::ui
{

// A view kept across its owner's rebuilds that shows state it does not own:
// the owner tells it when that state may have changed, and it catches up in
// place (keeping what is open, dragged or animating).
class StateFollower
{
public:
    virtual ~StateFollower() = default;
    virtual void stateChanged() = 0;
};

} // namespace tramelo::ui
