#include "presets/VendorPresetApplication.h"

#include "base/TextNesting.h"
#include "base/UnicodeText.h"
#include "presets/PluginState.h"
#include "presets/PresetNames.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace zorbel
{
namespace
{
/** The largest XML preset file that is parsed: far beyond any real one, and it bounds the parse. */
constexpr juce::int64 maxXmlPresetBytes = 8 * 1024 * 1024;

/** The effect's parameters with their names and IDs read once, for files that name many. */
struct NamedParameter
{
    juce::AudioProcessorParameter* parameter;
    juce::String id;
    juce::String canonicalName;
    juce::String canonicalId;
};

std::vector<NamedParameter> namedParameters (juce::AudioProcessor& processor)
{
    std::vector<NamedParameter> named;

    for (auto* parameter : processor.getParameters())
    {
        if (parameter == nullptr)
            continue;

        const auto id = parameterIdOf (*parameter);
        named.push_back ({ parameter, id, canonicalName (parameter->getName (128)), canonicalName (id) });
    }

    return named;
}

bool applyNks (juce::AudioPluginInstance& instance, const juce::File& file)
{
    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return false;

    const auto states = readNksStates (data);

    if (! states.has_value())
        return false;

    const auto state = vst3PluginState (*states);
    instance.setStateInformation (state.getData(), (int) state.getSize());
    return true;
}

/** An existing file of 1 byte up to the limit, which a whole-file XML parse may be given. */
bool isXmlPresetSized (const juce::File& file)
{
    const auto size = file.getSize();
    return file.existsAsFile() && size > 0 && size <= maxXmlPresetBytes;
}

bool applyAttributes (juce::AudioPluginInstance& instance, const juce::File& file)
{
    if (! isXmlPresetSized (file))
        return false;

    const auto xml = text::parseXmlFile (file);

    if (xml == nullptr || xml->getNumAttributes() == 0)
        return false;

    const auto parameters = namedParameters (instance);
    int written = 0;

    // JUCE keeps the attributes in a linked list, where reaching the i-th one (or counting them)
    // walks i steps: they are taken from the front instead, in document order, so that a file
    // with very many attributes costs time in proportion to its size rather than its square.
    for (auto name = xml->getAttributeName (0); name.isNotEmpty(); name = xml->getAttributeName (0))
    {
        const auto text = xml->getAttributeValue (0);
        xml->removeAttribute (juce::Identifier (name)); // the first one of that name: this one
        const auto key = canonicalName (name);

        if (key.isEmpty() || key == "pluginversion" || key == "presetname")
            continue;

        const auto match = std::find_if (parameters.begin(), parameters.end(), [&key] (const NamedParameter& p)
        {
            return p.canonicalName == key || p.canonicalId == key;
        });

        if (match == parameters.end())
            continue;

        const auto direct = normalisedValueText (text);
        writeParameter (*match->parameter, direct.has_value() ? *direct : match->parameter->getValueForText (text));
        ++written;
    }

    return written > 0;
}

// A parameter-list file's element names are matched exactly, as XML names are: JUCE's own
// look-ups by name (hasTagName, getChildByName) ignore case.

/** The first child element with exactly that name, or null. */
const juce::XmlElement* childNamed (const juce::XmlElement& parent, const juce::String& name)
{
    for (const auto* child : parent.getChildIterator())
        if (child->getTagName() == name)
            return child;

    return nullptr;
}

/** The "Preset" element an index picks: the root itself when it is one (index 0 only), else the
    index-th child of the root of that name. */
const juce::XmlElement* presetElementAt (const juce::XmlElement& root, int index)
{
    if (root.getTagName() == "Preset")
        return index == 0 ? &root : nullptr;

    int position = 0;

    for (const auto* child : root.getChildIterator())
        if (child->getTagName() == "Preset" && position++ == index)
            return child;

    return nullptr;
}

/** The element's own text: its text children joined, without the text of the elements inside
    it. */
juce::String ownText (const juce::XmlElement& element)
{
    juce::String text;

    for (const auto* child : element.getChildIterator())
        if (child->isTextElement())
            text += child->getText();

    return text;
}

bool applyParameterList (juce::AudioPluginInstance& instance, const juce::File& file, int index)
{
    if (! isXmlPresetSized (file))
        return false;

    const auto xml = text::parseXmlFile (file);

    if (xml == nullptr)
        return false;

    const auto* preset = presetElementAt (*xml, index);
    const auto* data = preset != nullptr ? childNamed (*preset, "PresetData") : nullptr;
    const auto* list = data != nullptr ? childNamed (*data, "Parameters") : nullptr;

    if (list == nullptr)
        return false;

    const auto tokens = parameterListTokens (ownText (*list));
    const auto inThousandths = text::toLowerAscii (list->getStringAttribute ("Type")) == "states";
    const auto& parameters = instance.getParameters();
    int written = 0;

    for (int i = 0; i < std::min (tokens.size(), parameters.size()); ++i)
    {
        auto* parameter = parameters[i];
        const auto& token = tokens.getReference (i);

        // Trimmed by Unicode's white space, not the locale's, for the test and the number
        // alike; the effect reads its own text form from the token as it stands.
        const auto trimmed = text::trimUnicodeWhitespace (token);

        if (parameter == nullptr || trimmed.isEmpty() || token == "*")
            continue;

        // Thousandths of the range, limited to it (as every write is) before they are narrowed.
        const auto value = inThousandths ? (float) juce::jlimit (0.0, 1.0, trimmed.getDoubleValue() / 1000.0)
                                         : parameter->getValueForText (token);

        // "nan" reads as a number; a value that is none is no setting to hand an effect.
        if (std::isnan (value))
            continue;

        writeParameter (*parameter, value);
        ++written;
    }

    return written > 0;
}

bool applyJsonValues (juce::AudioPluginInstance& instance, const juce::var& values)
{
    auto* object = values.getDynamicObject();

    if (object == nullptr || object->getProperties().isEmpty())
        return false;

    const auto& all = instance.getParameters();
    std::vector<juce::String> ids;

    for (auto* parameter : all)
        ids.push_back (parameter != nullptr ? parameterIdOf (*parameter) : juce::String());

    int written = 0;

    for (const auto& member : object->getProperties())
    {
        const auto name = member.name.toString();
        juce::AudioProcessorParameter* target = nullptr;

        if (const auto byId = std::find (ids.begin(), ids.end(), name); byId != ids.end())
            target = all[(int) std::distance (ids.begin(), byId)];
        else if (const auto position = parameterPositionOf (name, all.size()))
            target = all[*position];

        if (target == nullptr)
            continue;

        writeParameter (*target, target->getValueForText (member.value.toString()));
        ++written;
    }

    return written > 0;
}
} // namespace

std::optional<NksStates> readNksStates (const juce::MemoryBlock& file)
{
    const auto* bytes = static_cast<const char*> (file.getData());
    const auto size = (juce::uint64) file.getSize();

    if (size < 32 || std::memcmp (bytes, "RIFF", 4) != 0)
        return {};

    // Every size is checked against the bytes that remain, never added to another first: the
    // lengths in a "PCHK" chunk are 64-bit and a damaged file can make any sum wrap around.
    for (juce::uint64 pos = 12;;)
    {
        if (size - pos < 8)
            return {};

        const auto dataStart = pos + 8;
        const juce::uint64 n = juce::ByteOrder::littleEndianInt (bytes + pos + 4);

        if (n > size - dataStart)
            return {};

        if (std::memcmp (bytes + pos, "PCHK", 4) == 0 && n >= 20)
        {
            const auto componentLength = (juce::uint64) juce::ByteOrder::littleEndianInt64 (bytes + dataStart + 4);
            const auto controllerLength = (juce::uint64) juce::ByteOrder::littleEndianInt64 (bytes + dataStart + 12);
            const auto room = n - 20;

            if (componentLength != 0 && componentLength <= room && controllerLength <= room - componentLength)
            {
                const auto* component = bytes + dataStart + 20;
                NksStates states;
                states.component.append (component, (size_t) componentLength);
                states.controller.append (component + componentLength, (size_t) controllerLength);
                return states;
            }
        }

        pos = dataStart + n + (n & 1);

        if (pos > size)
            return {};
    }
}

juce::MemoryBlock vst3PluginState (const NksStates& states)
{
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (states.component.toBase64Encoding());

    if (! states.controller.isEmpty())
        xml.createNewChildElement ("IEditController")->addTextElement (states.controller.toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

std::optional<float> normalisedValueText (const juce::String& text)
{
    const auto utf8 = text::trimUnicodeWhitespace (text).toStdString();
    double value = 0.0;
    const auto [end, error] = std::from_chars (utf8.data(), utf8.data() + utf8.size(), value);

    if (utf8.empty() || error != std::errc() || end != utf8.data() + utf8.size() || ! std::isfinite (value))
        return {};

    const auto narrowed = (float) value;

    if (narrowed < 0.0f || narrowed > 1.0f)
        return {};

    return narrowed;
}

juce::StringArray parameterListTokens (const juce::String& text)
{
    // JUCE's tokeniser keeps the empty token between two separators.
    return juce::StringArray::fromTokens (text, " \t\r\n", {});
}

std::optional<int> parameterPositionOf (const juce::String& memberName, int parameterCount)
{
    const auto utf8 = memberName.toStdString();
    int position = -1;
    const auto [end, error] = std::from_chars (utf8.data(), utf8.data() + utf8.size(), position);

    if (utf8.empty() || error != std::errc() || end != utf8.data() + utf8.size()
        || ! juce::isPositiveAndBelow (position, parameterCount))
        return {};

    return position;
}

bool applyProprietaryPreset (juce::AudioPluginInstance& instance, const ProprietaryPresetEntry& entry)
{
    switch (entry.kind)
    {
        case nksChunk:         return applyNks (instance, entry.file);
        case xmlAttributes:    return applyAttributes (instance, entry.file);
        case xmlParameterList: return applyParameterList (instance, entry.file, entry.index);
        case jsonValues:       return applyJsonValues (instance, entry.values);
        default:               return false;
    }
}
} // namespace zorbel
