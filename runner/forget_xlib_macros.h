// Xlib's macros would rewrite JUCE names (juce::KeyPress, ...) in the files a
// unity batch compiles after the one that included Xlib. Included last, and
// on purpose without an include guard: each includer undoes its own.
#undef KeyPress
#undef KeyRelease
#undef ButtonPress
#undef ButtonRelease
#undef FocusIn
#undef FocusOut
#undef Expose
#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Success
#undef Always
