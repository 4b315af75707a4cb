/*
 * Holds the home page's texts in English and Korean, splits an answer's marks into styled runs and
 * works out the page's measures from its size. The two tables keep both languages side by side,
 * and a pair picks one through homeCopy only when its text is read. homeFaqTextSpans takes such a
 * picked text, not the pair. Apart from the constant tables, nothing is kept between calls.
 */
#include "app/screens/signed_in_shell/home_copy.h"

#include "app/ui/tr.h"

namespace tramelo
{

juce::String homeCopy(const char* english, const char* korean)
{
    // The language is read at each call, so a string fetched earlier stays as it was until fetched
    // again. fromUTF8 is needed because the Korean bytes are not ASCII, which juce::String's plain
    // char constructor expects.
    return juce::String::fromUTF8(ui::Translation::languageCode() == "ko" ? korean : english);
}

std::span<const HomeDeviceData> homeDevices()
{
    // Static, so the span handed out stays valid after the return. The entries point to literals
    // of both languages, so a change of language needs no rebuild.
    static const HomeDeviceData devices[] = {
        { "assets/app_shell/home_mobile.webp",
          { "Your ideas move fast.\nNow your studio does too.", "아이디어 떠오를때 바로" },
          { "With Tramelo on mobile, stay in the flow and keep making music wherever you go.", "언제 어디서나 이동중에도 창작에 집중할 수 있습니다." } },
        { "assets/app_shell/home_tablet.webp",
          { "Create and edit.\nRight at your fingertips.", "창작과 편집,\n가장 자연스럽게." },
          { "A spacious display meets intuitive touch controls, striking the perfect balance between portability and productivity.",
            "넓은 화면과 터치 인터페이스를 동시에 활용해 휴대성과 작업 효율의 균형을 갖췄습니다." } },
        { "assets/app_shell/home_desktop.webp",
          { "Everything you expect.\nSmarter where it counts.", "당연한건 당연하게" },
          { "Keep the VST plug-ins and workflow you already know. Tramelo adds a smarter way to work, with MIDI and external hardware support built right in.",
            "기존에 사용하던 VST 플러그인과 작업 환경을 그대로 이어가세요. 더 스마트한 작업이 더해집니다. MIDI, 외장 하드웨어 연결은 기본이죠." } },
    };
    return devices;
}

std::span<const HomeFaqData> homeFaqs()
{
    // Answers may carry the marks homeFaqTextSpans reads, placed in each language separately.
    static const HomeFaqData faqs[] = {
        { { "What is a DAW?", "DAW가 뭔가요?" },
          { "DAW stands for **Digital Audio Workstation**, the software used to create, record, edit, and produce music.",
            "DAW는 **Digital Audio Workstation**의 약자로, 음악을 만들고 녹음하고 편집하고 프로듀싱하는 데 사용하는 소프트웨어입니다." } },
        { { "What is Tramelo?", "Tramelo은 무엇인가요?" },
          { "Tramelo is a **next-generation DAW with a built-in AI co-producer.** You tell it where you want the music to go, and it helps execute that direction. It works with you as a production partner, not a music generator.",
            "Tramelo은 **AI 코프로듀서가 내장된 차세대 DAW**입니다. 음악의 방향을 정하면 Tramelo이 그 방향대로 실행을 도와줍니다. 창작자의 역할을 대체하지 않고, 음악 생성기가 아닌 프로덕션 파트너로 함께합니다." } },
        { { "How is this different from AI music generators?", "AI 음악 생성기와 어떻게 다른가요?" },
          { "Tramelo **does not generate music**. It helps you finish *your* music. You bring the idea, the taste, and the direction. Tramelo helps execute it.",
            "Tramelo은 **음악을 생성하지 않습니다.** 완성된 결과물을 대신 만드는 것이 아니라, 직접 만든 음악을 완성하도록 돕습니다. 아이디어와 취향, 방향성은 창작자가 정하고 Tramelo은 실행을 돕습니다." } },
        { { "Can I use Tramelo without music theory or production experience?", "음악 이론이나 프로듀싱 경험 없이 사용할 수 있나요?" },
          { "**Yes.** You don't need music theory or technical production knowledge. If you can describe a mood, a feeling, or the kind of sound you want, that's enough.",
            "**네.** 음악 이론, 기술적 프로덕션 지식, 플러그인이나 믹싱 도구에 대한 깊은 이해 없이도 시작할 수 있습니다. 분위기, 감정, 원하는 소리의 종류를 설명할 수 있다면 그것으로 충분합니다." } },
        { { "Will AI make changes on its own?", "AI가 마음대로 변경하거나 이해할 수 없는 작업을 하나요?" },
          { "**No.** Tramelo is not a black box. You give direction, it applies the change, and you review it. You can keep it, adjust it yourself, or undo it.",
            "**아닙니다.** Tramelo은 블랙박스가 아닙니다. 방향을 정하면 Tramelo이 변경을 적용하고 결과를 직접 검토할 수 있습니다. 그대로 유지하거나, 직접 조정하거나, 되돌릴 수 있습니다." } },
        { { "Will everything sound the same?", "AI가 개입하면 결과물이 비슷해지지 않나요?" },
          { "**No.** Tramelo responds to *your intent*. The outcome depends on your decisions, your taste, and your direction. Same tool, completely different results.",
            "**아닙니다.** 생성형 AI는 패턴 기반 출력이라 결과물이 비슷해지는 경향이 있습니다. Tramelo은 창작자의 의도에 반응하며, 결과물은 각자의 결정과 취향, 방향에 따라 달라집니다." } },
        { { "Will I lose the feeling of making it myself?", "직접 만든다는 감각을 잃지 않을까요?" },
          { "**No.** Tramelo does not take over the creative role. It removes repetitive work so you can focus on decisions that actually shape the music.",
            "**아닙니다.** Tramelo은 창작의 주도권을 가져가지 않습니다. 반복 작업을 제거하고 기술적 부담을 낮추어, 음악을 실제로 빚는 결정에 더 집중하도록 돕습니다." } },
        { { "Who owns the copyright?", "저작권은 누구에게 있나요?" },
          { "You do. **100%.** Tramelo does not generate results by recombining outside material or claim authorship over the output.",
            "창작자에게 **100%** 있습니다. Tramelo은 직접 만든 음악 위에서 비파괴 편집 방식으로 작동합니다. 외부 자료를 재조합해 결과물을 생성하지 않으며, 결과물에 대한 저작권을 주장하지 않습니다." } },
        { { "Is Tramelo mobile-only?", "Tramelo은 모바일 전용인가요? 데스크탑 버전이 나오나요?" },
          { "Tramelo is a cross-platform DAW that runs on mobile, tablet, and desktop. With cloud sync, pick up your work anywhere on whichever device fits the moment.",
            "Tramelo은 모바일, 태블릿, 데스크톱에서 모두 사용할 수 있는 크로스 플랫폼 DAW입니다. 클라우드 연동을 통해 언제 어디서든 상황에 맞는 기기로 작업을 이어가세요." } },
    };
    return faqs;
}

// Goes through the text once, gathering unmarked characters in plain and flushing them before each
// styled run, so the runs keep the text's order. "You do. **100%.** Yes" gives plain "You do. ",
// bold "100%." and plain " Yes". Marks inside a styled run are not read: "**a *b* c**" is one bold
// run holding "a *b* c". An empty answer gives no runs.
std::vector<HomeTextRun> homeFaqTextSpans(const juce::String& answer)
{
    std::vector<HomeTextRun> runs;
    juce::String plain;
    const auto flushPlain = [&] {
        if (plain.isNotEmpty())
            runs.push_back({ plain, false, false });
        plain.clear();
    };
    int i = 0;
    const int length = answer.length();
    // A closing mark before the next line break, or -1.
    const auto closing = [&answer](int from, const char* mark) {
        const int end = answer.indexOf(from, mark);
        const int lineBreak = answer.indexOfChar(from, '\n');
        // In "*a\nb*" the closing star is at 4 but the break at 2, so this gives -1 and both stars
        // stay plain text.
        return end >= 0 && (lineBreak < 0 || end < lineBreak) ? end : -1;
    };
    while (i < length)
    {
        if (answer[i] == '*')
        {
            // As the pattern's alternation: the bold form first, then the italic one.
            if (const int end = i + 1 < length && answer[i + 1] == '*' ? closing(i + 2, "**") : -1; end >= 0)
            {
                flushPlain();
                runs.push_back({ answer.substring(i + 2, end), true, false });
                // Steps over the two closing stars: in "**No.** Yes" end is 5, and the scan goes
                // on at 7, the space.
                i = end + 2;
                continue;
            }
            if (const int end = closing(i + 1, "*"); end >= 0)
            {
                flushPlain();
                runs.push_back({ answer.substring(i + 1, end), false, true });
                i = end + 1;
                continue;
            }
        }
        // A star that opens no styled run is kept here as ordinary text.
        plain += answer[i];
        ++i;
    }
    // Text after the last mark is still waiting in plain.
    flushPlain();
    return runs;
}

HomeLayout HomeLayout::forSize(float width, float availableHeight)
{
    HomeLayout layout;
    layout.wide = width >= 760.0f;
    layout.sideMargin = layout.wide ? 48.0f : 22.0f;
    // Nine tenths of the height within limits: 800 gives 720, while 500 is raised to 600 and 1000
    // held at 880.
    layout.heroHeight = juce::jlimit(600.0f, 880.0f, 0.9f * availableHeight);
    const auto h = layout.heroHeight;
    // The first threshold lies inside the hero; the others add a fixed offset to its height, so a
    // taller hero moves them all down. With h at 720 they start at 417.6 and 1140, then go on at
    // 1800 when wide or 2230 when narrow. They rise in order in both layouts.
    layout.revealThresholds[0] = 0.58f * h;
    layout.revealThresholds[1] = 420.0f + h;
    layout.revealThresholds[2] = (layout.wide ? 1080.0f : 1510.0f) + h;
    layout.revealThresholds[3] = (layout.wide ? 1640.0f : 2050.0f) + h;
    layout.revealThresholds[4] = (layout.wide ? 2140.0f : 2580.0f) + h;
    return layout;
}

} // namespace tramelo
