#pragma once

// Where the editor's page comes from: the page shipped with the plug-in (in the VST3 bundle's
// Contents/Resources/ui, or in a "ui" folder beside the standalone app), or ZORBEL_UI_URL; the
// build stamp that keeps a cached page from outliving a new build; and the identity by which
// the editor recognises its page after the web view has loaded it.

#include <juce_core/juce_core.h>

namespace zorbel::page
{
/** The build's date and time ("Aug 21 2026 12:50:44") without anything but letters and digits. */
juce::String buildStamp (const juce::String& dateAndTime);

/** This build's stamp. */
juce::String buildStamp();

/** The shipped page for the module at `module` (the plug-in's shared library or the standalone
    app): Contents/Resources/ui/index.html of the bundle around it when that exists, else
    ui/index.html beside it; the bundle's place when neither exists. */
juce::File shippedPage (const juce::File& module);

/** A file:// address of a local file, every byte of the path other than letters, digits, "-",
    ".", "_", "~" and "/" percent-encoded, so a web view shows the path exactly as written here. */
juce::String fileAddress (const juce::File& file);

/** The address the editor loads: `configured` (ZORBEL_UI_URL) trimmed, or `shippedAddress` when
    that is blank, followed by "?" or "&", "v=" and the stamp. */
juce::String pageAddress (const juce::String& configured, const juce::String& shippedAddress, const juce::String& stamp);

/** The address of the shipped page of the running module, with the query "plugin=1". */
juce::String shippedPageAddress();

/** Scheme, "//", host and path of an address, as a web view reports them for the page it loaded
    from there (its location's protocol + "//" + host + pathname): scheme and host in lower case,
    a default port dropped, an empty path read as "/", and the path percent-encoded where a web
    view encodes it. The query and fragment do not count. */
juce::String pageIdentity (const juce::String& address);
} // namespace zorbel::page
