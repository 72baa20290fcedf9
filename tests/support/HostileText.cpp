/*
 * Builds texts that drive JUCE's recursive XML and JSON parsers very deep, and a guard that
 * switches the process locale while a test reads them. ScopedLocale saves the current LC_ALL name
 * before setting another, and its destructor restores it. The builders repeat one fragment `depth`
 * times around each character from localeDependentCharacters and name each case by that
 * character's code point. asBinaryXml wraps any such text in the binary state layout without
 * passing it through an XML writer.
 */
#include "support/HostileText.h"

#include <clocale>
#include <stdexcept>

namespace zorbel::test
{
const std::vector<const char*>& everyLocale()
{
    static const std::vector<const char*> locales { "C", "C.UTF-8" };
    return locales;
}

ScopedLocale::ScopedLocale (const char* locale)
{
    // A null locale only queries. The name is copied into `previous` because a later setlocale
    // call may overwrite the string it returned.
    const auto* current = std::setlocale (LC_ALL, nullptr);
    previous = current != nullptr ? current : "C";
    // If the new locale fails, the old one stays in force, and the throw means the destructor
    // never runs.
    if (std::setlocale (LC_ALL, locale) == nullptr)
        throw std::runtime_error ("the machine has no locale " + std::string (locale));
}

ScopedLocale::~ScopedLocale()
{
    std::setlocale (LC_ALL, previous.c_str());
}

const std::vector<juce::juce_wchar>& localeDependentCharacters()
{
    static const std::vector<juce::juce_wchar> characters { 0x3000, 0x2028, 0x1680, 0x205F, 0x2003, 0xE9 };
    return characters;
}

namespace
{
juce::String repeat (const juce::String& text, int times)
{
    return juce::String::repeatedString (text, times);
}

juce::String hex (juce::juce_wchar c)
{
    // Pads to at least four hex digits: 0xE9 gives "U+00E9" and 0x3000 gives "U+3000".
    return "U+" + juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 4);
}
} // namespace

std::vector<HostileText> hostileXml (int depth)
{
    std::vector<HostileText> texts;

    // Six texts per character, so six characters plus the two byte cases below make 38 entries.
    for (const auto c : localeDependentCharacters())
    {
        const auto x = juce::String::charToString (c);
        const auto name = hex (c);

        texts.push_back ({ name + " between a tag's name and an attribute", repeat ("<a" + x + "x=\"1\">", depth) });
        texts.push_back ({ name + " after a tag's name, with quotes full of elements behind it",
                           "<r><a" + x + " x=\"" + repeat ("<b>", depth) + "\"></r>" });
        texts.push_back ({ name + " between '=' and the value", repeat ("<a x=" + x + "\"1\">", depth) });
        texts.push_back ({ name + " before a tag's '>'", repeat ("<a x=\"1\"" + x + ">", depth) });
        // The reference's name runs from '&' to ';' across a self-closing element, the character
        // and `depth` open tags.
        texts.push_back ({ name + " between the elements an entity stands for",
                           "<r>&<b/>" + x + repeat ("<c>", depth) + ";</r>" });
        texts.push_back ({ name + " before a document type",
                           x + "<!DOCTYPE r [<!ENTITY e \"" + repeat ("<b>", depth) + "\">]><r>&e;</r>" });
    }

    // Bytes that are not UTF-8, which JUCE decodes all the same (a juce::String made from bytes
    // keeps them as they are): C0 BC is '<' in an overlong form; E3 80 is a lead byte whose
    // character JUCE steps over whole, the closing quote behind it included.
    std::string overlong = "<r>", swallowing = "<a x=\"\xe3\x80\" y=\"";
    for (int i = 0; i < depth; ++i)
    {
        // The literal is split so that 'a' is not read as a further hex digit of the \xbc escape.
        overlong += "\xc0\xbc" "a>";
        swallowing += "<b>";
    }
    // Closes the y attribute's quote and the tag.
    swallowing += "\">";

    texts.push_back ({ "not UTF-8: '<' in an overlong form", juce::String::fromUTF8 (overlong.data(), (int) overlong.size()) });
    texts.push_back ({ "not UTF-8: a lead byte that swallows a closing quote", juce::String::fromUTF8 (swallowing.data(), (int) swallowing.size()) });
    return texts;
}

std::vector<HostileText> hostileJson (int depth)
{
    std::vector<HostileText> texts;

    for (const auto c : localeDependentCharacters())
    {
        const auto x = juce::String::charToString (c);
        texts.push_back ({ hex (c) + " between brackets", repeat ("[" + x, depth) + repeat ("]", depth) });
        texts.push_back ({ hex (c) + " between members", repeat ("{" + x + "\"a\":" + x, depth) + "1" + repeat ("}", depth) });
    }

    return texts;
}
juce::MemoryBlock asBinaryXml (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    // The length counts the terminating zero that is written after the bytes.
    out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace zorbel::test
