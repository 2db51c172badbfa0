# QV_SANITIZE=address,undefined or QV_SANITIZE=thread instruments every target created after this
# point (our own code; the JUCE library is created before it).
if(QV_SANITIZE)
    add_compile_options(-fsanitize=${QV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=${QV_SANITIZE})
endif()
