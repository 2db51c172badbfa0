# Run after JUCE's juce_lv2_helper has written the LV2 bundle's Turtle (`cmake -DBUNDLE=<bundle>
# -P CorrectTurtle.cmake`, a step after the helper's in the LV2 module's build). The helper writes
# what JUCE knows of any plug-in: the class lv2:Plugin (lv2:InstrumentPlugin for a synthesiser),
# and a maintainer with a foaf:mbox taken from the company's e-mail, written as `<>` when there is
# none, which a reader resolves against the file's own path. The meter is an analyser (its VST3
# category is Fx|Analyzer) and gives no e-mail address: its class becomes lv2:AnalyserPlugin and
# the empty mbox goes. When the helper's text no longer reads as expected the build fails, rather
# than leave the metadata uncorrected.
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

file(WRITE "${description}" "${turtle}")
