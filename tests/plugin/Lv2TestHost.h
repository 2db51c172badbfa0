#pragma once

// What the minimal LV2 hosts of the tests share: a host on the system's lilv, as hosts outside
// JUCE are, with the build folder's bundle loaded.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

/** An atom sequence port's buffer: empty for an input, its capacity offered for an output. */
struct AtomBuffer
{
    std::vector<uint64_t> storage = std::vector<uint64_t> (1024);
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }

    void prepare (bool isOutput, LV2_URID sequenceType, LV2_URID chunkType)
    {
        auto* seq = sequence();
        seq->atom.type = isOutput ? chunkType : sequenceType;
        seq->atom.size = isOutput ? static_cast<uint32_t> (storage.size() * sizeof (uint64_t) - sizeof (LV2_Atom))
                                  : static_cast<uint32_t> (sizeof (LV2_Atom_Sequence_Body));
        seq->body.unit = 0;
        seq->body.pad = 0;
    }
};

/** Every port of an instance connected as a host connects them: audio to buffers of `maxBlock`
    frames, controls to their defaults, atoms to sequences (prepared before each run). */
class ConnectedPorts
{
public:
    ConnectedPorts (LilvWorld& world, const LilvPlugin& plugin, LilvInstance& instance, UridMap& urids, int maxBlock)
        : sequenceType (urids.map (LV2_ATOM__Sequence)), chunkType (urids.map (LV2_ATOM__Chunk))
    {
        LilvNode* audioClass = lilv_new_uri (&world, LILV_URI_AUDIO_PORT);
        LilvNode* controlClass = lilv_new_uri (&world, LILV_URI_CONTROL_PORT);
        LilvNode* atomClass = lilv_new_uri (&world, LV2_ATOM__AtomPort);
        LilvNode* inputClass = lilv_new_uri (&world, LILV_URI_INPUT_PORT);
        const auto numPorts = lilv_plugin_get_num_ports (&plugin);
        std::vector<float> defaults (numPorts, 0.0f);
        lilv_plugin_get_port_ranges_float (&plugin, nullptr, nullptr, defaults.data());
        controls.assign (numPorts, 0.0f);
        atoms.resize (numPorts);
        audioIn.reserve (numPorts);
        audioOut.reserve (numPorts);
        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (&plugin, index);
            const bool isInput = lilv_port_is_a (&plugin, port, inputClass);
            if (lilv_port_is_a (&plugin, port, audioClass))
            {
                auto& buffers = isInput ? audioIn : audioOut;
                buffers.emplace_back (static_cast<size_t> (maxBlock), 0.0f);
                lilv_instance_connect_port (&instance, index, buffers.back().data());
            }
            else if (lilv_port_is_a (&plugin, port, controlClass))
            {
                controls[index] = std::isnan (defaults[index]) ? 0.0f : defaults[index];
                lilv_instance_connect_port (&instance, index, &controls[index]);
            }
            else if (lilv_port_is_a (&plugin, port, atomClass))
            {
                atomPorts.emplace_back (index, ! isInput);
                lilv_instance_connect_port (&instance, index, atoms[index].sequence());
            }
        }
        for (auto* node : {audioClass, controlClass, atomClass, inputClass})
            lilv_node_free (node);
    }

    /** Empties the input sequences and offers the outputs' capacity, as before each run. */
    void prepareAtoms()
    {
        for (const auto& [index, isOutput] : atomPorts)
            atoms[index].prepare (isOutput, sequenceType, chunkType);
    }

    std::vector<std::vector<float>> audioIn, audioOut;

private:
    LV2_URID sequenceType, chunkType;
    std::vector<float> controls;
    std::vector<AtomBuffer> atoms;
    std::vector<std::pair<uint32_t, bool>> atomPorts;
};

/** The meter in that world, or null. */
inline const LilvPlugin* findPlugin (LilvWorld& world)
{
    LilvNode* uri = lilv_new_uri (&world, pluginUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (&world), uri);
    lilv_node_free (uri);
    return plugin;
}
} // namespace lv2testhost
