#pragma once

#include <juce_core/juce_core.h>

#include <span>
#include <string>
#include <vector>

namespace tramelo
{

// The home tab's copy is written in English and Korean: Korean when the
// interface is in Korean, English for every other language.
juce::String homeCopy(const char* english, const char* korean);

struct HomeCopyPair
{
    const char* english;
    const char* korean;
    juce::String text() const { return homeCopy(english, korean); }
};

struct HomeDeviceData
{
    const char* image;
    HomeCopyPair title, body;
};

struct HomeFaqData
{
    HomeCopyPair question, answer;
};

std::span<const HomeDeviceData> homeDevices();
std::span<const HomeFaqData> homeFaqs();

// One run of an answer: its text and style.
struct HomeTextRun
{
    juce::String text;
    bool bold = false;
    bool italic = false;
    bool operator==(const HomeTextRun&) const = default;
};

// "**bold**" and "*italic*" marks, shortest first and never across a line
// break; everything else is a plain run.
std::vector<HomeTextRun> homeFaqTextSpans(const juce::String& answer);

// What the page's size decides.
struct HomeLayout
{
    bool wide = false;
    float sideMargin = 22.0f;
    float heroHeight = 600.0f;
    // Scroll offsets at which the introduction, devices, collaboration, AI and
    // product sections are fully in place.
    float revealThresholds[5] {};

    static HomeLayout forSize(float width, float availableHeight);
};

} // namespace tramelo
