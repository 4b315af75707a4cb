#pragma once

#include "tests/support/xvfb_session.h"

namespace tramelo_engine::testing
{

// The private X server of the editor window tests. It comes first: JUCE
// connects to the display named when its window system first comes up, and
// keeps that connection for the life of the process, so the server lives as
// long (it ends at exit). Not running when Xvfb is not installed.
inline tramelo::testing::XvfbSession& editorWindowDisplay()
{
    static tramelo::testing::XvfbSession session;
    if (! session.isRunning() && tramelo::testing::XvfbSession::findProgram().existsAsFile())
        session.start();
    return session;
}

} // namespace tramelo_engine::testing
