#include "app/helpers/timeline/editor_text_entry.h"

#include "tests/support/message_loop_fixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

using EditorTextEntryTest = testing::MessageLoopTest;

TEST_F(EditorTextEntryTest, AFieldOrWhatLiesInsideItCountsUnlessItIsReadOnly)
{
    juce::Component page;
    juce::TextEditor field;
    juce::Component inner;
    juce::TextButton button;
    page.addAndMakeVisible(field);
    page.addAndMakeVisible(button);
    field.addAndMakeVisible(inner);

    EXPECT_FALSE(isEditorTextEntryFocused(nullptr));
    EXPECT_FALSE(isEditorTextEntryFocused(&page));
    EXPECT_FALSE(isEditorTextEntryFocused(&button));
    EXPECT_TRUE(isEditorTextEntryFocused(&field));
    EXPECT_TRUE(isEditorTextEntryFocused(&inner));
    field.setReadOnly(true);
    EXPECT_FALSE(isEditorTextEntryFocused(&field));
    EXPECT_FALSE(isEditorTextEntryFocused(&inner));
}

} // namespace
} // namespace tramelo
