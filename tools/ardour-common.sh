# shellcheck shell=bash disable=SC2154 # the trial sets the variables named below
# What the manual trials in the real Ardour 7 GUI share (tools/ardour-save-race.sh,
# tools/ardour-close-orders.sh); sourced, not run. The trial calls ardour_trial_setup first, and
# kills the processes listed in `started_x` when it ends.

started_x=()

# Resolves `bundles` (a build folder, whose plugins/LV2 and plugins/VST3 hold the bundles, or a
# folder holding both) into `lv2_bundle` and `vst3_bundle`, and ends the script (status 2) when
# they are not there. Makes `work` an absolute folder for everything the trial writes: HOME (with
# Ardour's configuration, ~/.lv2 and ~/.vst3) and `logs`. Exports DISPLAY (`display`) and the LV2
# path.
ardour_trial_setup() {
    if [ -d "$bundles/plugins/LV2/Quorvalen.lv2" ]; then
        lv2_bundle=$bundles/plugins/LV2/Quorvalen.lv2
        vst3_bundle=$bundles/plugins/VST3/Quorvalen.vst3
    else
        lv2_bundle=$bundles/Quorvalen.lv2
        vst3_bundle=$bundles/Quorvalen.vst3
    fi
    if [ ! -d "$lv2_bundle" ] || [ ! -d "$vst3_bundle" ]; then
        echo "-p must name a build folder or a folder holding Quorvalen.lv2 and Quorvalen.vst3" >&2
        exit 2
    fi
    mkdir -p "$work"
    work=$(readlink -f "$work")
    export DISPLAY=$display
    export HOME=$work/home
    export XDG_CONFIG_HOME=$HOME/.config
    export XDG_CACHE_HOME=$HOME/.cache
    export LV2_PATH=$HOME/.lv2:/usr/lib/x86_64-linux-gnu/lv2:/usr/lib/lv2
    logs=$work/logs
    mkdir -p "$logs" "$work/sessions"
}

# Starts Xvfb (1920x1080) and openbox on DISPLAY unless the display already runs.
ardour_start_display() {
    if ! xdpyinfo > /dev/null 2>&1; then
        Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp > "$logs/xvfb.log" 2>&1 &
        started_x+=($!)
        for _ in $(seq 50); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.2; done
        openbox > "$logs/openbox.log" 2>&1 &
        started_x+=($!)
        sleep 1
    fi
}

# Ardour's own configuration in HOME: the audio engine <dummy|jack> (Ardour's Dummy backend, shown
# and started without the setup dialog, or the JACK server that runs) started without the setup
# dialog, no first-run wizard, no periodic backups (they would save from yet another path), the main
# window's place and size (so that the mixer strip's plug-in is where the trials click) and no
# warning about the limit of locked memory (a dialog in front of the mixer). The bundles are linked
# into ~/.lv2 and ~/.vst3, and the VST3 is scanned.
ardour_prepare_home() {
    local cfg=$XDG_CONFIG_HOME/ardour7 state
    case $1 in
        dummy) state='backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1"' ;;
        jack) state='backend="JACK" driver="" device="" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="2" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="" lru="1"' ;;
    esac
    mkdir -p "$cfg" "$HOME/.lv2" "$HOME/.vst3"
    touch "$cfg/.a7"
    cat > "$cfg/config" << EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="periodic-safety-backups" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State $state>
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF
    cat > "$cfg/instant.xml" << 'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<instant>
  <Main x="0" y="0" w="1348" h="713"/>
  <no-memory-warning/>
</instant>
EOF
    ln -sfn "$lv2_bundle" "$HOME/.lv2/Quorvalen.lv2"
    ln -sfn "$vst3_bundle" "$HOME/.vst3/Quorvalen.vst3"
    rm -rf "$XDG_CACHE_HOME/ardour7/vst"
    LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f -q \
        "$HOME/.vst3/Quorvalen.vst3" > "$logs/vst3-scan.log" 2>&1
}

# ardour_make_session <dir> <name> <format> <lua>: a session <dir>/<name>.ardour with one stereo
# track "Meter", made by ardour7-lua. <lua> fills it; it has `s` (the session), `tr` (the track),
# `fmt` (<format>), `new_plugin(uri, type)`, `meter()` (the plug-in of the format, lv2 or vst3) and
# `insert(processor)` (at the top of the track's processors). Then the session is saved, without
# engine hints (the Lua session names the backend differently from the GUI, which would show a
# warning and then the engine dialog). Ends the script when no session was made.
ardour_make_session() {
    local dir=$1 name=$2 format=$3
    cat > "$work/mksession.lua" << EOF
local dir, name, fmt = arg[1], arg[2], arg[3]
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
local s = create_session(dir, name, 48000)
assert(s, "session not created")
local tr = s:new_audio_track(2, 2, nil, 1, "Meter", ARDOUR.PresentationInfo.max_order,
                             ARDOUR.TrackMode.Normal, true):front()
local function new_plugin(uri, type)
  local p = ARDOUR.LuaAPI.new_plugin(s, uri, type, "")
  assert(not p:isnil(), uri .. ": plug-in not found")
  return p
end
local function meter()
  if fmt == "lv2" then
    return new_plugin("https://www.tenvar.com/quorvalen", ARDOUR.PluginType.LV2)
  end
  return new_plugin("ABCDEF019182FAEB546E767251766C33", ARDOUR.PluginType.VST3)
end
local function insert(p)
  assert(tr:add_processor_by_index(p, 0, nil, true) == 0, "plug-in not added")
end
$4
s:save_state("", false, false, false, false, false)
close_session()
print("session created")
EOF
    rm -rf "$dir"
    timeout 300 ardour7-lua "$work/mksession.lua" "$dir" "$name" "$format" > "$logs/mksession-$format.log" 2>&1
    if ! grep -q "session created" "$logs/mksession-$format.log"; then
        echo "session not created, see $logs/mksession-$format.log" >&2
        exit 1
    fi
    sed -i -e '/<EngineHints /d' "$dir/$name.ardour"
}
