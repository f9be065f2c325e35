/*
 * Loads the audio plugin library once, on first use; later calls reuse that result, even a null
 * one.
 */
#include "AudioBackend.h"

#include "core/Plugins.h"

AudioBackend* AudioBackend::shared()
{
    static AudioBackend* const backend = Plugins::load<AudioBackend>(QStringLiteral("libtillory_audio.so"));
    return backend;
}
