#include "base/ExceptionText.h"

#include <cstring>
#include <exception>

namespace zorbel
{
namespace
{
constexpr int longestText = 300;

/** The effect's text is outside input: any bytes, any length, line breaks included. */
juce::String oneLine (const char* what)
{
    if (what == nullptr)
        return {};

    const auto length = (int) std::strlen (what);
    juce::String text;

    if (juce::CharPointer_UTF8::isValidString (what, length))
    {
        text = juce::String::fromUTF8 (what, length);
    }
    else
    {
        // Not UTF-8: each byte stands for itself (Latin-1), so nothing of it is lost to the reader.
        juce::String bytes;
        bytes.preallocateBytes ((size_t) length * 2);

        for (int i = 0; i < length; ++i)
            bytes << juce::String::charToString ((juce::juce_wchar) (unsigned char) what[i]);

        text = bytes;
    }

    juce::String flat;

    for (auto c : text)
        flat << juce::String::charToString (c < 0x20 || c == 0x7f ? (juce::juce_wchar) ' ' : c);

    flat = flat.trim();

    if (flat.length() > longestText)
        flat = flat.substring (0, longestText).trimEnd() + "...";

    return flat;
}
} // namespace

juce::String describeThrownText (const char* what)
{
    const auto text = oneLine (what);
    return text.isNotEmpty() ? text : juce::String ("The VST3 threw an exception.");
}

juce::String describeCurrentException()
{
    try
    {
        throw;
    }
    catch (const std::exception& e)
    {
        return describeThrownText (e.what());
    }
    catch (...)
    {
        return describeThrownText (nullptr);
    }
}
} // namespace zorbel
