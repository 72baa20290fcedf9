// The processor's own shell: buses, the fixed answers it gives a host, the editor it builds,
// the display state both editors show, and a quiet life when no editor ever opens.
#include <gtest/gtest.h>

#include "base/Log.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "support/TestSupport.h"
#include "web/WebEditor.h"

#include <optional>

using namespace zorbel::test;

namespace
{
// Builds the processor through the plugin entry point, as a host would, and narrows it to
// ZorbelProcessor. Releasing the base-typed pointer before wrapping the cast one moves ownership,
// so the object is deleted once and only by the returned pointer.
std::unique_ptr<ZorbelProcessor> makeProcessor()
{
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    auto* zorbel = dynamic_cast<ZorbelProcessor*> (p.get());
    EXPECT_NE (zorbel, nullptr);
    p.release();
    return std::unique_ptr<ZorbelProcessor> (zorbel);
}

// Reads the whole shared log file back. Each of CR and LF splits on its own, so "a\r\nb" gives
// "a", "" and "b"; removing empty strings leaves "a" and "b". Tests compare line counts taken
// before and after an action, so only the lines they add are judged.
juce::StringArray logLines()
{
    juce::StringArray lines;
    lines.addTokens (zorbelLogFile().loadFileAsString(), "\r\n", {});
    lines.removeEmptyStrings();
    return lines;
}

// Change callbacks arrive later on the message thread, so a test must run the message loop before
// it reads count.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

//==============================================================================
TEST (ProcessorShell, AcceptsOnlyMatchingMonoOrStereoBuses)
{
    // Declared before the processor, so JUCE's GUI subsystem and message manager are up before the
    // processor is built and are shut down only after it is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    auto processor = makeProcessor();

    using Set = juce::AudioChannelSet;
    // An empty optional means the bus is absent from the layout, which differs from a bus that is
    // present with a disabled set.
    struct Case
    {
        const char* name;
        std::optional<Set> input, output;   // nullopt: no bus at all
        bool accepted;
    };

    // Only equal mono or equal stereo pairs are accepted. Mismatched widths, absent or disabled
    // buses, and any set wider than stereo are refused.
    const Case cases[] = {
        { "mono to mono", Set::mono(), Set::mono(), true },
        { "stereo to stereo", Set::stereo(), Set::stereo(), true },
        { "mono to stereo", Set::mono(), Set::stereo(), false },
        { "stereo to mono", Set::stereo(), Set::mono(), false },
        { "no input bus to stereo", std::nullopt, Set::stereo(), false },
        { "disabled input to stereo", Set::disabled(), Set::stereo(), false },
        { "stereo to disabled output", Set::stereo(), Set::disabled(), false },
        { "no buses at all", std::nullopt, std::nullopt, false },
        { "5.1 to 5.1", Set::create5point1(), Set::create5point1(), false },
        { "LCR to LCR", Set::createLCR(), Set::createLCR(), false },
        { "quadraphonic", Set::quadraphonic(), Set::quadraphonic(), false },
    };

    for (const auto& c : cases)
    {
        // A fresh layout for each row, so a row with neither bus is a layout with zero buses on
        // both sides.
        juce::AudioProcessor::BusesLayout layout;
        if (c.input)
            layout.inputBuses.add (*c.input);
        if (c.output)
            layout.outputBuses.add (*c.output);

        EXPECT_EQ (processor->isBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

TEST (ProcessorShell, HostSeesStereoBusesAndCanSwitchToMono)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto processor = makeProcessor();

    // By default there is one enabled bus on each side, named Input and Output, both stereo, so
    // each side reports 2 channels.
    ASSERT_EQ (processor->getBusCount (true), 1);
    ASSERT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (processor->getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor->getBus (false, 0)->isEnabledByDefault());
    EXPECT_EQ (processor->getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    // Mono in and mono out is one of the accepted pairs, so the switch succeeds and both totals
    // drop from 2 to 1.
    EXPECT_TRUE (processor->setBusesLayout (mono));
    EXPECT_EQ (processor->getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 1);

    juce::AudioProcessor::BusesLayout widening;
    widening.inputBuses.add (juce::AudioChannelSet::mono());
    widening.outputBuses.add (juce::AudioChannelSet::stereo());
    // Mono in with stereo out is refused, as in the table above.
    EXPECT_FALSE (processor->setBusesLayout (widening));
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 1) << "a refused layout leaves the buses as they were";
}

TEST (ProcessorShell, FixedAnswersToTheHost)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto processor = makeProcessor();

    EXPECT_EQ (processor->getName(), "Zorbel");
    EXPECT_TRUE (processor->acceptsMidi());
    EXPECT_TRUE (processor->producesMidi());
    EXPECT_FALSE (processor->isMidiEffect());
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor->getLatencySamples(), 0);
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);

    // The indices -1 and 99 are out of range. With a single program, selecting and renaming are
    // both ignored: the current program stays 0 and every index still reports the name Zorbel.
    for (const int index : { -1, 0, 1, 99 })
    {
        processor->setCurrentProgram (index);
        processor->changeProgramName (index, "Renamed");
        EXPECT_EQ (processor->getCurrentProgram(), 0) << index;
        EXPECT_EQ (processor->getProgramName (index), "Zorbel") << index;
    }
}

TEST (ProcessorShell, BypassedBlocksPassAsTheHostGaveThem)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto processor = makeProcessor();
    // Prepared with the same block size as the buffer passed below.
    processor->prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    // A fixed seed keeps the random samples the same on every run, and the copy keeps them for the
    // comparison.
    juce::Random random (5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    const juce::AudioBuffer<float> original (buffer);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 10);

    // Four blocks instead of one show that repeated bypassed calls leave the data untouched, not
    // only the first call.
    for (int block = 0; block < 4; ++block)
        processor->processBlockBypassed (buffer, midi);

    // ASSERT stops at the first differing sample instead of reporting up to 512 failures.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i)) << c << " " << i;
    // The note-on event is neither consumed nor duplicated.
    EXPECT_EQ (midi.getNumEvents(), 1);

    processor->releaseResources();
}

//==============================================================================
TEST (ProcessorShell, EditorChoiceFollowsZorbelUi)
{
    struct Case
    {
        const char* value;
        bool native;
    };

    // wantsNativeEditor trims surrounding whitespace and ignores case when it compares with
    // "native". A partial word, an extra word or an empty value all choose the web editor.
    const Case cases[] = {
        { "native", true }, { " NATIVE ", true }, { "\tNative\n", true },
        { "", false },      { "web", false },     { "nativ", false }, { "native web", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (zorbel::wantsNativeEditor (c.value), c.native) << "\"" << c.value << "\"";

    // Each kind once through createEditor itself (a web view takes seconds to start and end).
    juce::ScopedJuceInitialiser_GUI gui;
    auto processor = makeProcessor();

    for (const auto native : { true, false })
    {
        // Clears any value inherited from the environment, so the web pass sees no variable at
        // all. The optional sets it only for the native pass.
        unsetenv ("ZORBEL_UI");
        std::optional<ScopedEnv> env;
        if (native)
            env.emplace ("ZORBEL_UI", " Native ");

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        ASSERT_NE (editor, nullptr);

        // Exactly one of the two editor types matches on each pass, and either kind reports this
        // processor as its owner.
        EXPECT_EQ (dynamic_cast<ZorbelEditor*> (editor.get()) != nullptr, native);
        EXPECT_EQ (dynamic_cast<ZorbelWebEditor*> (editor.get()) != nullptr, ! native);
        EXPECT_EQ (editor->getAudioProcessor(), processor.get());

        // The editor is destroyed before the message loop runs, so its teardown messages are
        // handled before the next pass builds another editor.
        editor.reset();
        pumpFor (20);
    }
}

//==============================================================================
TEST (ProcessorShell, DisplayStartsIdleWithTheGreeting)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto processor = makeProcessor();

    // Before any update, the display shows the Idle greeting with empty plug-in and preset fields
    // and all counters at zero.
    const auto state = processor->getDisplayState();
    EXPECT_EQ (state.phase, ZorbelProcessor::Idle);
    EXPECT_EQ (state.title, "Ready for a zorbel");
    EXPECT_EQ (state.detail, "Open the window or press Roll Again to choose a VST3.");
    EXPECT_TRUE (state.pluginName.isEmpty());
    EXPECT_TRUE (state.manufacturer.isEmpty());
    EXPECT_TRUE (state.presetName.isEmpty());
    EXPECT_EQ (state.presetIndex, 0);
    EXPECT_EQ (state.presetCount, 0);
    EXPECT_EQ (state.serial, 0);
    // Idle is not busy, and nothing is hosted yet.
    EXPECT_FALSE (processor->isBusy());
    EXPECT_EQ (processor->getHostedPluginForEditor(), nullptr);
}

TEST (ProcessorShell, UpdateDisplaySetsThePhaseAndTellsTheListeners)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto processor = makeProcessor();
    ChangeCounter counter;
    processor->addChangeListener (&counter);

    struct Case
    {
        ZorbelProcessor::Phase phase;
        bool busy;
    };

    // Rolling and Loading count as busy; Ready, Idle and Error do not.
    const Case cases[] = {
        { ZorbelProcessor::Rolling, true }, { ZorbelProcessor::Loading, true }, { ZorbelProcessor::Ready, false },
        { ZorbelProcessor::Idle, false },   { ZorbelProcessor::Error, false },
    };

    for (const auto& c : cases)
    {
        const auto before = counter.count;
        // The title carries the phase number, so every row sets a title that differs from the
        // previous row's and shows that updateDisplay replaces it.
        const auto title = "title " + juce::String ((int) c.phase);
        processor->updateDisplay (c.phase, title, "detail");

        const auto state = processor->getDisplayState();
        EXPECT_EQ (state.phase, c.phase);
        EXPECT_EQ (state.title, title);
        EXPECT_EQ (state.detail, "detail");
        // updateDisplay leaves the serial at 0.
        EXPECT_EQ (state.serial, 0);
        EXPECT_EQ (processor->isBusy(), c.busy) << (int) c.phase;

        // Change messages are delivered asynchronously, so the test runs the loop until the
        // counter rises past its value before this update, giving up after 2000.
        EXPECT_TRUE (pumpUntil ([&] { return counter.count > before; }, 2000)) << "a change message per update";
    }

    // The counter is declared after the processor and so is destroyed before it. Removing the
    // listener here keeps the processor from holding a pointer to a destroyed object.
    processor->removeChangeListener (&counter);
}

TEST (ProcessorShell, ErrorsAreLoggedWithTheirDetail)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto processor = makeProcessor();
    // The log file is shared, so only lines added after this count are checked.
    const auto linesAtStart = logLines().size();

    // A non-error phase writes no line, so the three updates add only two lines.
    processor->updateDisplay (ZorbelProcessor::Rolling, "Rolling", "no error, no line");
    processor->updateDisplay (ZorbelProcessor::Error, "No VST3 found", "Install an effect and roll again.");
    processor->updateDisplay (ZorbelProcessor::Error, "Load failed", {});

    const auto lines = logLines();
    // Exactly two new lines, one for each Error update.
    ASSERT_EQ (lines.size(), linesAtStart + 2);
    // endsWith skips the part of the line up to the closing bracket, which varies. With a detail,
    // the title and detail are joined by a separator. With an empty detail, as on the next line,
    // the title stands alone with no separator.
    EXPECT_TRUE (lines[linesAtStart].endsWith (juce::String::fromUTF8 ("] ERROR: No VST3 found \xe2\x80\x94 Install an effect and roll again.")))
        << lines[linesAtStart];
    EXPECT_TRUE (lines[linesAtStart + 1].endsWith ("] ERROR: Load failed")) << lines[linesAtStart + 1];
}

//==============================================================================
TEST (ProcessorShell, ClearingWithNothingHostedIsHarmless)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto processor = makeProcessor();

    // Clearing is tried once before preparation and once after, and both times leave nothing
    // hosted, no latency and no tail.
    processor->clearHostedPlugin();
    EXPECT_EQ (processor->getHostedPluginForEditor(), nullptr);
    EXPECT_EQ (processor->getLatencySamples(), 0);
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);

    processor->prepareToPlay (44100.0, 512);
    processor->clearHostedPlugin();
    EXPECT_EQ (processor->getHostedPluginForEditor(), nullptr);
    processor->releaseResources();
}

TEST (ProcessorShell, WithoutAnEditorNothingRollsAndDestructionIsImmediate)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto processor = makeProcessor();
    // Gives any deferred start-up work time to run. Without an editor, it must not start a roll.
    pumpFor (300);

    EXPECT_EQ (processor->getRollGeneration(), 0) << "no roll started";
    EXPECT_EQ (processor->getDisplayState().phase, ZorbelProcessor::Idle);
    EXPECT_EQ (processor->getDisplayState().title, "Ready for a zorbel");
    EXPECT_EQ (processor->getHostedPluginForEditor(), nullptr);

    // Nothing queued on the pool: the destructor has nothing to wait for.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Destruction is timed and must finish in under 1000.
    processor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);

    // No line in the log shows a roll header, a roll step or a scan.
    for (const auto& line : logLines())
        EXPECT_FALSE (line.contains ("] ---- roll") || line.contains ("] roll:") || line.contains ("] scan:")) << line;
}
