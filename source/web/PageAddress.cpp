#include "web/PageAddress.h"

namespace zorbel::page
{
namespace
{
/** The text's UTF-8 bytes, each one the rule picks as "%" and two upper-case hex digits. */
juce::String percentEscaped (const juce::String& text, bool (*escapes) (juce::uint8))
{
    const char* const hexDigits = "0123456789ABCDEF";
    juce::String out;
    const auto utf8 = text.toUTF8();

    // The walk is over UTF-8 bytes, not characters, so one non-ASCII character becomes several
    // escapes: "é" (bytes C3 A9) becomes "%C3%A9".
    for (auto* p = utf8.getAddress(); *p != 0; ++p)
    {
        const auto c = (juce::uint8) *p;

        // c >> 4 picks the high hex digit and c & 15 the low one: a space, 0x20, becomes "%20".
        if (escapes (c))
            out << '%' << hexDigits[c >> 4] << hexDigits[c & 15];
        else
            out << (char) c;
    }

    return out;
}

/** All but letters, digits, "-", ".", "_", "~" and "/". */
bool fileAddressEscapes (juce::uint8 c)
{
    const auto unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                         || c == '-' || c == '.' || c == '_' || c == '~';
    return ! unreserved && c != '/';
}

/** What a web view's address parser escapes in a path (the characters it leaves alone stay). */
bool browserEscapesInPath (juce::uint8 c)
{
    // Control bytes, space, each byte of 0x7f and up, and a few punctuation marks; "%" is not
    // among them, so an escape already in the path, such as "%20", passes through unchanged.
    return c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}';
}

juce::String defaultPortOf (const juce::String& scheme)
{
    if (scheme == "http" || scheme == "ws")    return "80";
    if (scheme == "https" || scheme == "wss")  return "443";
    if (scheme == "ftp")                       return "21";
    return {};
}
} // namespace

juce::String buildStamp (const juce::String& dateAndTime)
{
    // Spaces and colons are dropped, leaving only ASCII letters and digits, which can go into a
    // query value as they are.
    return dateAndTime.retainCharacters ("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

juce::String buildStamp()
{
    return buildStamp (juce::String (__DATE__) + " " + __TIME__);
}

juce::File shippedPage (const juce::File& module)
{
    // A bundle holds its binary in Contents/<architecture>/ and the page in Contents/Resources/ui.
    const auto inBundle = module.getParentDirectory().getSiblingFile ("Resources").getChildFile ("ui").getChildFile ("index.html");
    const auto besideApp = module.getSiblingFile ("ui").getChildFile ("index.html");

    // The bundle's page is preferred when both exist, and its path is still returned when neither
    // exists.
    if (! inBundle.existsAsFile() && besideApp.existsAsFile())
        return besideApp;

    return inBundle;
}

juce::String fileAddress (const juce::File& file)
{
    return "file://" + percentEscaped (file.getFullPathName(), fileAddressEscapes);
}

juce::String pageAddress (const juce::String& configured, const juce::String& shippedAddress, const juce::String& stamp)
{
    auto address = configured.trim();

    if (address.isEmpty())
        address = shippedAddress;

    // An address that already has a query gets "&v=" and the stamp, so "…/index.html?plugin=1"
    // becomes "…/index.html?plugin=1&v=" plus the stamp; one without "?" gets "?v=" instead.
    return address + (address.containsChar ('?') ? "&" : "?") + "v=" + stamp;
}

juce::String shippedPageAddress()
{
    return fileAddress (shippedPage (juce::File::getSpecialLocation (juce::File::currentExecutableFile))) + "?plugin=1";
}

juce::String pageIdentity (const juce::String& address)
{
    const auto trimmed = address.trim();
    const auto colon = trimmed.indexOfChar (':');

    // Without a colon, or with one as the first character, there is no scheme and the identity is
    // empty.
    if (colon <= 0)
        return {};

    const auto scheme = trimmed.substring (0, colon).toLowerCase();
    auto rest = trimmed.substring (colon + 1);

    juce::String host;

    if (rest.startsWith ("//"))
    {
        rest = rest.substring (2);
        auto end = rest.length();

        for (const auto stop : { '/', '?', '#' })
            if (const auto at = rest.indexOfChar (stop); at >= 0)
                end = std::min (end, at);

        host = rest.substring (0, end).fromLastOccurrenceOf ("@", false, false).toLowerCase();
        rest = rest.substring (end);

        if (const auto port = defaultPortOf (scheme); port.isNotEmpty() && host.endsWith (":" + port))
            host = host.dropLastCharacters (port.length() + 1);

        if (scheme == "file" && host == "localhost")
            host = {};
    }

    auto path = rest.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);

    if (path.isEmpty())
        path = "/";

    return scheme + "://" + host + percentEscaped (path, browserEscapesInPath);
}
} // namespace zorbel::page
