// The process-wide roll history and its file "roll-history.xml".
#include "catalogue/Catalogue.h"

#include "base/TextNesting.h"
#include "catalogue/CatalogueState.h"

#include <iterator>

namespace
{
// The history the whole process shares, with a flag that is set once loading has been tried;
// rollHistoryState builds both on first use as a function-local static.
struct RollHistoryState
{
    rack::roll::History history;
    bool loaded = false;
};

RollHistoryState& rollHistoryState()
{
    static RollHistoryState state;
    return state;
}

const char* const rootTag = "ZORBELROLLHISTORY";
// Tags of the three lists, in the order that the readList calls and the lists array in
// formatRollHistory pair them by index.
const char* const listTags[] = { "PLUGINS", "MAKERS", "FAMILIES" };

// Tags match regardless of letter case, and only the first child with a tag is read, so later
// repeats are ignored.
const juce::XmlElement* firstChildNamed (const juce::XmlElement& parent, const char* tag)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
            return child;

    return nullptr;
}

// Without that child the list stays as it was, which is empty for a fresh History; each line of
// the child's text becomes one entry, whitespace-only lines are dropped and the rest are trimmed.
void readList (const juce::XmlElement& root, const char* tag, juce::StringArray& list)
{
    if (auto* child = firstChildNamed (root, tag))
        list.addLines (child->getAllSubText().trim());

    list.removeEmptyStrings (true);
    list.trim();
}
} // namespace

namespace rack::roll
{
std::optional<History> parseRollHistory (const juce::String& text, const juce::String& source)
{
    const auto root = zorbel::text::parseXml (text, source);

    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (rootTag))
        return std::nullopt;

    History history;
    readList (*root, listTags[0], history.plugins);
    readList (*root, listTags[1], history.makers);
    readList (*root, listTags[2], history.families);
    return history;
}

juce::String formatRollHistory (const History& history)
{
    juce::XmlElement root (rootTag);
    // parseRollHistory does not read this attribute back.
    root.setAttribute ("version", 1);

    const juce::StringArray* lists[] = { &history.plugins, &history.makers, &history.families };

    for (size_t i = 0; i < std::size (lists); ++i)
        root.createNewChildElement (listTags[i])->addTextElement (lists[i]->joinIntoString ("\n"));

    return root.toString();
}
} // namespace rack::roll

namespace zorbel
{
juce::CriticalSection& rollHistoryLock()
{
    static juce::CriticalSection lock;
    return lock;
}

rack::roll::History& rollHistory()
{
    return rollHistoryState().history;
}

const rack::roll::RackContents& rackContents()
{
    static const rack::roll::RackContents contents;
    return contents;
}

juce::File rollHistoryFile()
{
    return pluginCacheFile().getSiblingFile ("roll-history.xml");
}

void loadRollHistoryIfNeeded()
{
    auto& state = rollHistoryState();

    if (state.loaded)
        return;

    // Flagged before reading, so that a missing or damaged file is not tried again.
    state.loaded = true;

    const auto file = rollHistoryFile();

    if (! file.existsAsFile())
        return;

    // A file that does not parse, or that has a foreign root, leaves the history as it was.
    if (auto parsed = rack::roll::parseRollHistory (file.loadFileAsString(), file.getFullPathName()))
        state.history = std::move (*parsed);
}

rack::roll::History currentRollHistory()
{
    // loadRollHistoryIfNeeded takes no lock of its own; here both the load and the copy handed
    // back happen under rollHistoryLock.
    const juce::ScopedLock sl (rollHistoryLock());
    loadRollHistoryIfNeeded();
    return rollHistoryState().history;
}

bool saveRollHistory()
{
    return writeCatalogueFile (rollHistoryFile(), rack::roll::formatRollHistory (rollHistoryState().history));
}
} // namespace zorbel
