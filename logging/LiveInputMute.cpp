#include "logging/LiveInputMute.h"

#include "engine/OvnPlugin.h"

LiveInputMute::LiveInputMute (OvnPlugin& p) : processor (p)
{
    wasSuspended = processor.isSuspended();
    previousRate = processor.getSampleRate();
    previousBlockSize = processor.getBlockSize();
    processor.suspendProcessing (true);

    if (auto* owner = dynamic_cast<ProcessorPlayerOwner*> (processor.getDeviceManager()))
    {
        auto& thePlayer = owner->getProcessorPlayer();
        if (thePlayer.getCurrentProcessor() == &processor)
        {
            mute = std::make_unique<MutingAudioProcessor>();
            player = &thePlayer;
            player->setProcessor (mute.get());
        }
    }
}

LiveInputMute::~LiveInputMute()
{
    auto* deviceManager = processor.getDeviceManager();

    if (player != nullptr)
    {
        // Prepares the processor for the device again.
        player->setProcessor (&processor);
    }
    else if (auto* device = deviceManager != nullptr ? deviceManager->getCurrentAudioDevice() : nullptr)
    {
        const double rate = device->getCurrentSampleRate();
        const int blockSize = device->getCurrentBufferSizeSamples();
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
    }
    else if (previousRate > 0.0)
    {
        // No device: back to the rate the processor had before.
        processor.setRateAndBufferSizeDetails (previousRate, previousBlockSize);
        processor.prepareToPlay (previousRate, previousBlockSize);
    }

    processor.suspendProcessing (wasSuspended);

    if (deviceManager != nullptr)
        deviceManager->sendChangeMessage();
}
