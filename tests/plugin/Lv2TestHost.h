#pragma once

// What the minimal LV2 hosts of the tests share: a host on the system's lilv, as hosts outside
// JUCE are, with the build folder's bundle loaded.

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <map>
#include <memory>
#include <string>

namespace lv2testhost
{
constexpr const char* pluginUri = "https://www.tenvar.com/quorvalen";

/** The host's URID map: URIs numbered from 1 in the order first asked for. */
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const auto inserted = ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1));
        return inserted.first->second;
    }

    LV2_URID_Map feature{this, [] (LV2_URID_Map_Handle handle, const char* uri)
                         { return static_cast<UridMap*> (handle)->map (uri); }};

private:
    std::map<std::string, LV2_URID> ids;
};

struct WorldDeleter
{
    void operator() (LilvWorld* world) const { lilv_world_free (world); }
};

struct InstanceDeleter
{
    void operator() (LilvInstance* instance) const { lilv_instance_free (instance); }
};

using World = std::unique_ptr<LilvWorld, WorldDeleter>;
using Instance = std::unique_ptr<LilvInstance, InstanceDeleter>;

/** The world with the build folder's bundle loaded. */
inline World loadBundle()
{
    World world (lilv_world_new());
    const std::string bundleUri = std::string ("file://") + QV_PLUGIN_LV2_BUNDLE + "/";
    LilvNode* bundle = lilv_new_uri (world.get(), bundleUri.c_str());
    lilv_world_load_bundle (world.get(), bundle);
    lilv_node_free (bundle);
    return world;
}

/** The meter in that world, or null. */
inline const LilvPlugin* findPlugin (LilvWorld& world)
{
    LilvNode* uri = lilv_new_uri (&world, pluginUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (&world), uri);
    lilv_node_free (uri);
    return plugin;
}
} // namespace lv2testhost
