#pragma once

namespace tramelo
{

// What the timeline asks of the project's comments controller: whether
// comments are on, switching them on, and closing the comment composer.
class TimelineCommentsControl
{
public:
    virtual ~TimelineCommentsControl() = default;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    // Closes the composer; a draft without text also loses its anchor.
    virtual void dismissDraft() = 0;
};

} // namespace tramelo
