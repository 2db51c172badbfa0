# Run after JUCE's juce_lv2_helper has written the LV2 bundle's Turtle (`cmake -DBUNDLE=<bundle>
# -P CorrectTurtle.cmake`, a step after the helper's in the LV2 module's build). The helper writes
# what JUCE knows of any plug-in: the class lv2:Plugin (lv2:InstrumentPlugin for a synthesiser),
# and a maintainer with a foaf:mbox taken from the company's e-mail, written as `<>` when there is
# none, which a reader resolves against the file's own path. The meter is an analyser (its VST3
# category is Fx|Analyzer) and gives no e-mail address: its class becomes lv2:AnalyserPlugin and
# the empty mbox goes. The port of the user's edits (-DEDITS_PORT_INDEX=<index>), which the plug-in's
# entry point adds after the ports of JUCE's client, is stated after theirs. When the helper's text
# no longer reads as expected the build fails, rather than leave the metadata uncorrected.
set(description "${BUNDLE}/dsp.ttl")
file(READ "${description}" turtle)

set(plainClass "\ta lv2:Plugin ;\n")
set(analyserClass "\ta lv2:Plugin, lv2:AnalyserPlugin ;\n")
string(FIND "${turtle}" "${plainClass}" plainAt)
string(FIND "${turtle}" "${analyserClass}" analyserAt)
if(plainAt GREATER_EQUAL 0)
    string(REPLACE "${plainClass}" "${analyserClass}" turtle "${turtle}")
elseif(analyserAt LESS 0)
    message(FATAL_ERROR "${description}: the plug-in's class line `a lv2:Plugin ;` was not found")
endif()

string(REGEX REPLACE "\t*foaf:mbox <> ;\n" "" turtle "${turtle}")
if(turtle MATCHES "foaf:mbox <>")
    message(FATAL_ERROR "${description}: an empty foaf:mbox is left")
endif()

# The edits port: right after the client's last port, which must be the one before its index (the
# entry point passes every other index to the client).
string(FIND "${turtle}" "lv2:symbol \"settings_edits\"" editsAt)
if(editsAt LESS 0)
    math(EXPR lastClientIndex "${EDITS_PORT_INDEX} - 1")
    string(REGEX MATCHALL "lv2:index [0-9]+" indices "${turtle}")
    list(GET indices -1 lastIndex)
    if(NOT lastIndex STREQUAL "lv2:index ${lastClientIndex}" OR turtle MATCHES "lv2:index ${EDITS_PORT_INDEX} ")
        message(FATAL_ERROR "${description}: the client's last port is not ${lastClientIndex} (${lastIndex}): "
            "the port of the user's edits would not follow it")
    endif()
    set(portListEnd "\t] ;\n\topts:supportedOption")
    string(FIND "${turtle}" "${portListEnd}" portListEndAt)
    if(portListEndAt LESS 0)
        message(FATAL_ERROR "${description}: the end of the port list was not found")
    endif()
    string(CONCAT editsPort "\t] , [\n"
        "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        "\t\tlv2:symbol \"settings_edits\" ;\n"
        "\t\tlv2:name \"Settings edits\" ;\n"
        "\t\trdfs:comment \"Counts the user's edits of the meter's settings, so that the host hears of them even before it runs the plug-in. The meter does not read it.\" ;\n"
        "\t\tlv2:default 0 ;\n"
        "\t\tlv2:minimum 0 ;\n"
        "\t\tlv2:maximum 65535 ;\n"
        "\t\tlv2:index ${EDITS_PORT_INDEX} ;\n"
        "\t\tlv2:portProperty lv2:integer , lv2:connectionOptional , pprop:notOnGUI , pprop:notAutomatic ;\n")
    string(REPLACE "${portListEnd}" "${editsPort}${portListEnd}" turtle "${turtle}")
endif()

file(WRITE "${description}" "${turtle}")
