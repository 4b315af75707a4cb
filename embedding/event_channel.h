#pragma once

#include "embedding/binary_messenger.h"
#include "embedding/standard_method_codec.h"
#include "embedding/stream_handler.h"

#include <memory>
#include <string>

namespace tramelo::embedding
{

// The stream side of a named event channel. The listener sends the method
// calls "listen" and "cancel" on the channel's name; events travel back on the
// same name as success envelopes, error events as error envelopes, and the end
// of the stream as an empty message.
class EventChannel
{
public:
    EventChannel(const BinaryMessenger& messenger, std::string name,
                 const StandardMethodCodec& codec = StandardMethodCodec::getInstance());

    // Installs the handler with the messenger (it outlives this object); a null
    // handler removes it. A second listen without a cancel in between cancels
    // the first stream on the handler before listening again, so one stream is
    // live at a time and an older sink goes quiet.
    void setStreamHandler(std::unique_ptr<StreamHandler> handler) const;

private:
    BinaryMessenger messenger;
    std::string channelName;
    const StandardMethodCodec* codec;
};

} // namespace tramelo::embedding
