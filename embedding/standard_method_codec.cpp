/*
 * Frames method calls and replies around values that the message codec writes and reads. Each
 * message goes through a single ByteWriter or ByteReader, because padding counts from its first
 * byte, envelope included. No count of values is stored: the decoders know from the kind of
 * message how many to take, in the order they were written, and then check that nothing is left.
 */
#include "embedding/standard_method_codec.h"

#include "embedding/byte_reader.h"
#include "embedding/byte_writer.h"
#include "embedding/codec_error.h"

namespace tramelo::embedding
{
namespace
{
// These stand before the first value and are separate from the message codec's type bytes, which
// use 0 and 1 too.
constexpr uint8_t successEnvelope = 0;
constexpr uint8_t errorEnvelope = 1;

void requireEnd(const ByteReader& reader, const char* what)
{
    if (! reader.atEnd())
        throw CodecError(std::string(what) + " corrupted: " + std::to_string(reader.remaining()) + " bytes left over");
}
} // namespace

const StandardMethodCodec& StandardMethodCodec::getInstance() noexcept
{
    static const StandardMethodCodec instance;
    return instance;
}

std::vector<uint8_t> StandardMethodCodec::encodeMethodCall(const MethodCall& call) const
{
    std::vector<uint8_t> bytes;
    ByteWriter writer(bytes);
    // Both values share one writer; encoded apart and joined, their padding would be wrong. The
    // name "ab" fills bytes 0 to 3, so a double argument has its type at 4 and its value at 8.
    messageCodec().writeValue(writer, EncodableValue(call.method()));
    messageCodec().writeValue(writer, call.arguments());
    return bytes;
}

MethodCall StandardMethodCodec::decodeMethodCall(std::span<const uint8_t> message) const
{
    ByteReader reader(message);
    EncodableValue name = messageCodec().readValue(reader);
    auto* text = name.getIf<std::string>();
    if (text == nullptr)
        throw CodecError("Method call corrupted: the name is not a string");
    // Null arguments still take one byte, so a second value is expected in every call.
    EncodableValue arguments = messageCodec().readValue(reader);
    requireEnd(reader, "Method call");
    return MethodCall(std::move(*text), std::move(arguments));
}

std::vector<uint8_t> StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& result) const
{
    std::vector<uint8_t> bytes;
    ByteWriter writer(bytes);
    // A null result gives the two bytes 0, 0, which keeps it distinct from the empty reply.
    writer.writeByte(successEnvelope);
    messageCodec().writeValue(writer, result);
    return bytes;
}

// All three values are written even when absent, since decodeReply reads exactly three. The code
// "x" alone gives six bytes: 1, 7, 1, the letter, 0, 0.
std::vector<uint8_t> StandardMethodCodec::encodeErrorEnvelope(const std::string& code,
                                                              const std::optional<std::string>& message,
                                                              const EncodableValue& details) const
{
    std::vector<uint8_t> bytes;
    ByteWriter writer(bytes);
    writer.writeByte(errorEnvelope);
    messageCodec().writeValue(writer, EncodableValue(code));
    messageCodec().writeValue(writer, message.has_value() ? EncodableValue(*message) : EncodableValue());
    messageCodec().writeValue(writer, details);
    return bytes;
}

std::vector<uint8_t> StandardMethodCodec::encodeReply(const MethodReply& reply) const
{
    switch (reply.kind)
    {
        case MethodReply::Kind::success:
            return encodeSuccessEnvelope(reply.value);
        case MethodReply::Kind::error:
            return encodeErrorEnvelope(reply.errorCode, reply.errorMessage, reply.errorDetails);
        case MethodReply::Kind::notImplemented:
            break;
    }
    // The other kinds write at least an envelope byte, so no bytes at all can only mean not
    // implemented.
    return {};
}

std::optional<std::vector<double>> StandardMethodCodec::decodeRealListSuccess(std::span<const uint8_t> reply) const
{
    try
    {
        ByteReader reader(reply);
        // The empty test has to come first, as there is no envelope byte to read then.
        if (reply.empty() || reader.readByte() != successEnvelope)
            return std::nullopt;
        auto values = messageCodec().readRealList(reader);
        return values.has_value() && reader.atEnd() ? std::move(values) : std::nullopt;
    }
    catch (const CodecError&)
    {
        // A malformed list looks the same to the caller as another kind of reply; passing the same
        // bytes to decodeReply brings out the error.
        return std::nullopt;
    }
}

MethodReply StandardMethodCodec::decodeReply(std::span<const uint8_t> reply) const
{
    if (reply.empty())
        return MethodReply::makeNotImplemented();

    ByteReader reader(reply);
    const uint8_t envelope = reader.readByte();
    if (envelope == successEnvelope)
    {
        EncodableValue value = messageCodec().readValue(reader);
        requireEnd(reader, "Success envelope");
        return MethodReply::makeSuccess(std::move(value));
    }
    if (envelope != errorEnvelope)
        throw CodecError("Unknown reply envelope " + std::to_string(envelope));

    EncodableValue code = messageCodec().readValue(reader);
    EncodableValue message = messageCodec().readValue(reader);
    EncodableValue details = messageCodec().readValue(reader);
    requireEnd(reader, "Error envelope");

    // Types are checked only once all three values are read and the end is confirmed. The details
    // may be of any type.
    auto* codeText = code.getIf<std::string>();
    if (codeText == nullptr)
        throw CodecError("Error envelope corrupted: the code is not a string");
    std::optional<std::string> messageText;
    // An empty string stays a message that is present, while null leaves messageText without a
    // value, matching what encodeErrorEnvelope writes.
    if (auto* text = message.getIf<std::string>())
        messageText = std::move(*text);
    else if (! message.isNull())
        throw CodecError("Error envelope corrupted: the message is neither a string nor null");
    return MethodReply::makeError(std::move(*codeText), std::move(messageText), std::move(details));
}

} // namespace tramelo::embedding
