#include "catalogue/CatalogueState.h"

#include "base/ExceptionText.h"
#include "base/Log.h"
#include "base/TextNesting.h"

#if JUCE_LINUX
 #include <sys/stat.h>
 #include <sys/utsname.h>
#endif

#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace zorbel
{
EnumerationCacheState& enumerationCacheState()
{
    static EnumerationCacheState state;
    return state;
}

juce::CriticalSection& enumerationCacheLock()
{
    return enumerationCacheState().lock;
}

std::map<std::string, CachedBundle>& enumerationCache()
{
    return enumerationCacheState().bundles;
}

namespace
{
#if JUCE_LINUX
const juce::String& machineName()
{
    static const juce::String name = []
    {
        struct utsname data;
        return uname (&data) == 0 ? juce::String (data.machine) : juce::String();
    }();
    return name;
}
#endif

/** The time a cache entry is checked against, or nothing when no file or folder is at the
    path. Called for every cached bundle when the cache loads, so it asks the file system as
    little as it can. */
std::optional<juce::int64> bundleTime (const juce::String& bundlePath)
{
    if (bundlePath.isEmpty() || ! juce::File::isAbsolutePath (bundlePath))
        return std::nullopt;

   #if JUCE_LINUX
    // Whole seconds, as juce::File reports them. A package update replaces the files inside a
    // bundle without touching the bundle folder itself, so the binary and the manifest count
    // as well. One stat per file: this runs for every cached bundle when the cache loads.
    const juce::File bundle (bundlePath);
    const auto folder = bundle.getFullPathName();
    struct stat info;

    if (stat (folder.toRawUTF8(), &info) != 0)
        return std::nullopt;

    auto newest = (juce::int64) info.st_mtime;

    if (S_ISDIR (info.st_mode))
    {
        const auto inside = [&] (const juce::String& relativePath)
        {
            struct stat part;

            if (stat ((folder + relativePath).toRawUTF8(), &part) != 0)
                return false;

            newest = std::max (newest, (juce::int64) part.st_mtime);
            return true;
        };

        inside ("/Contents/" + machineName() + "-linux/" + bundle.getFileNameWithoutExtension() + ".so");

        if (! inside ("/Contents/Resources/moduleinfo.json"))
            inside ("/Contents/moduleinfo.json");
    }

    return newest * 1000;
   #else
    const juce::File bundle (bundlePath);

    if (! bundle.exists())
        return std::nullopt;

    return bundle.getLastModificationTime().toMilliseconds();
   #endif
}
/** The current times of many bundles. A large cache has thousands of them, and each costs a
    few file-system calls, so they are asked on a few threads at once. */
std::vector<std::optional<juce::int64>> currentTimes (const juce::StringArray& paths)
{
    std::vector<std::optional<juce::int64>> times ((size_t) paths.size());

    const auto measure = [&] (int begin, int end)
    {
        for (int i = begin; i < end; ++i)
            times[(size_t) i] = bundleTime (paths.getReference (i));
    };

    const auto threads = paths.size() < 512 ? 1 : (int) juce::jlimit (1u, 4u, std::thread::hardware_concurrency());
    const auto share = (paths.size() + threads - 1) / threads;
    std::vector<std::thread> helpers;

    for (int t = 1; t < threads; ++t)
    {
        const auto begin = t * share, end = std::min (paths.size(), (t + 1) * share);

        try
        {
            helpers.emplace_back (measure, begin, end);
        }
        catch (const std::system_error&)
        {
            measure (begin, end);   // no thread to spare: this one does it
        }
    }

    measure (0, std::min (paths.size(), share));

    for (auto& helper : helpers)
        helper.join();

    return times;
}
} // namespace

juce::int64 bundleModificationTime (const juce::String& bundlePath)
{
    return bundleTime (bundlePath).value_or (0);
}

void loadEnumerationCacheIfNeeded()
{
    auto& state = enumerationCacheState();

    if (state.loaded)
        return;

    state.loaded = true;

    const auto file = pluginCacheFile();

    if (! file.existsAsFile())
        return;

    const auto xml = text::parseXmlFile (file);

    if (xml == nullptr || ! xml->hasTagName ("ZORBELPLUGINCACHE"))
        return;

    juce::Array<const juce::XmlElement*> elements;
    juce::StringArray paths;

    for (auto* element : xml->getChildWithTagNameIterator ("BUNDLE"))
    {
        elements.add (element);
        paths.add (element->getStringAttribute ("path"));
    }

    const auto times = currentTimes (paths);
    int bundles = 0, types = 0, stale = 0;

    for (int i = 0; i < elements.size(); ++i)
    {
        const auto& path = paths.getReference (i);
        const auto modTime = elements[i]->getStringAttribute ("modTime").getLargeIntValue();
        const auto& current = times[(size_t) i];

        if (! current.has_value() || *current != modTime)
        {
            ++stale;
            continue;
        }

        CachedBundle entry;
        entry.modTime = modTime;

        for (auto* plugin : elements[i]->getChildWithTagNameIterator ("PLUGIN"))
        {
            juce::PluginDescription description;

            if (description.loadFromXml (*plugin))
                entry.types.add (description);
        }

        ++bundles;
        types += entry.types.size();
        state.bundles[path.toStdString()] = std::move (entry);
    }

    zorbelLog ("cache: loaded " + juce::String (bundles) + " bundle(s), " + juce::String (types)
               + " plug-in(s), dropped " + juce::String (stale) + " stale");
}

void saveEnumerationCache()
{
    auto& state = enumerationCacheState();

    if (! state.dirty)
        return;

    juce::XmlElement root ("ZORBELPLUGINCACHE");
    root.setAttribute ("version", 1);

    for (const auto& [key, entry] : state.bundles)
    {
        auto* bundle = root.createNewChildElement ("BUNDLE");
        bundle->setAttribute ("path", juce::String::fromUTF8 (key.data(), (int) key.size()));
        bundle->setAttribute ("modTime", juce::String (entry.modTime));

        for (const auto& type : entry.types)
            bundle->addChildElement (type.createXml().release());
    }

    const auto file = pluginCacheFile();

    if (writeCatalogueFile (file, root.toString()))
        state.dirty = false;
    else
        zorbelLog ("cache: FAILED to write " + file.getFullPathName());
}

namespace
{
/** What a waiting caller and the enumeration it posted share; whichever lets go last frees it. */
struct EnumerationShared
{
    juce::WaitableEvent done { false };
    juce::Array<juce::PluginDescription> types;
    bool threw = false;
};

void enumerateWithMarker (const juce::String& bundlePath, EnumerationShared& shared)
{
    juce::OwnedArray<juce::PluginDescription> found;
    double elapsed = 0.0;
    std::optional<juce::String> thrown;

    {
        // The marker names the bundle while its code runs in this process: if it never
        // returns, the next process finds the marker and holds it against the bundle.
        InFlightMarker marker (bundlePath);

        juce::VST3PluginFormat format;
        const auto start = juce::Time::getMillisecondCounterHiRes();

        try
        {
            format.findAllTypesForFile (found, bundlePath);
        }
        catch (...)
        {
            found.clear();
            thrown = describeCurrentException();
        }

        elapsed = juce::Time::getMillisecondCounterHiRes() - start;

        // A listing read from the manifest ran none of the bundle's code, so it proves
        // nothing against a strike the bundle earned while it was being instantiated.
        if (! thrown.has_value() && ! bundleHasManifest (bundlePath))
            marker.markSucceeded();
    }

    const auto fileName = juce::File::createFileWithoutCheckingPath (bundlePath).getFileName();

    if (thrown.has_value())
    {
        // Like a crash: nothing is kept of it, so the next roll tries it again until the
        // second strike quarantines it.
        zorbelLog ("scan: " + fileName + " threw while it was catalogued" + dash() + *thrown);
        strikeBundleThatThrew (bundlePath);
        shared.threw = true;
        shared.done.signal();
        return;
    }

    zorbelLog ("scan: loaded " + fileName + " -> "
               + juce::String (found.size()) + " type(s) in " + juce::String (elapsed, 0) + " ms");

    for (const auto* description : found)
        shared.types.add (*description);

    shared.done.signal();
}

/** The bundle's types, enumerated on the message thread; nothing when the wait was given up. */
std::optional<juce::Array<juce::PluginDescription>> findAllTypesOnMessageThread (const juce::String& bundlePath,
                                                                                 const CancelCheck& shouldCancel)
{
    auto shared = std::make_shared<EnumerationShared>();

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        enumerateWithMarker (bundlePath, *shared);
        return shared->threw ? std::nullopt : std::optional (shared->types);
    }

    const auto posted = juce::MessageManager::callAsync ([bundlePath, shared]
    {
        enumerateWithMarker (bundlePath, *shared);
    });

    // A message manager that is shutting down takes no more messages: waiting would never end.
    if (! posted)
        return std::nullopt;

    for (;;)
    {
        if (shared->done.wait (100))
            return shared->threw ? std::nullopt : std::optional (shared->types);

        if (shouldCancel && shouldCancel())
            return std::nullopt;
    }
}
} // namespace

juce::Array<juce::PluginDescription> enumerateBundleCached (const juce::String& bundlePath,
                                                            bool& fromCache,
                                                            const CancelCheck& shouldCancel)
{
    const auto key = bundlePath.toStdString();
    const auto modTime = bundleModificationTime (bundlePath);
    auto& state = enumerationCacheState();

    {
        const juce::ScopedLock sl (state.lock);
        loadEnumerationCacheIfNeeded();

        const auto found = state.bundles.find (key);

        if (found != state.bundles.end() && found->second.modTime == modTime)
        {
            fromCache = true;
            return found->second.types;
        }
    }

    fromCache = false;

    if (! fitsOnALine (bundlePath) || isQuarantinedBundle (bundlePath))
        return {};

    const auto types = findAllTypesOnMessageThread (bundlePath, shouldCancel);

    if (! types.has_value())
        return {};

    if (shouldCancel && shouldCancel())
        return *types;

    const juce::ScopedLock sl (state.lock);
    state.bundles[key] = CachedBundle { modTime, *types };
    state.dirty = true;
    return *types;
}

int warmEnumerationCache (juce::AudioPluginFormat& vst3Format, int maxBundles, const CancelCheck& shouldCancel)
{
    const auto candidates = getCandidateBundles (vst3Format, shouldCancel);

    if (candidates.isEmpty())
        return 0;

    auto& state = enumerationCacheState();
    juce::StringArray toDo;

    {
        const juce::ScopedLock sl (state.lock);
        loadEnumerationCacheIfNeeded();

        for (const auto& candidate : candidates)
        {
            const auto found = state.bundles.find (candidate.toStdString());

            if (found == state.bundles.end() || found->second.modTime != bundleModificationTime (candidate))
                toDo.add (candidate);

            if (toDo.size() >= maxBundles)
                break;
        }
    }

    int count = 0;

    for (const auto& path : toDo)
    {
        if (shouldCancel && shouldCancel())
            break;

        bool fromCache = false;
        enumerateBundleCached (path, fromCache, shouldCancel);
        ++count;
    }

    if (count > 0)
    {
        const juce::ScopedLock sl (state.lock);
        saveEnumerationCache();
        zorbelLog ("cache: catalogued " + juce::String (count) + " new bundle(s) in the background");
    }

    return count;
}
} // namespace zorbel
