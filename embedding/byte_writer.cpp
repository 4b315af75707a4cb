/*
 * Writes a size in the shortest of three forms that ByteReader::readSize can read back.
 */
#include "embedding/byte_writer.h"

#include <stdexcept>

namespace tramelo::embedding
{

void ByteWriter::writeSize(size_t size)
{
    // 254 and 255 serve as markers, so 254 itself already takes three bytes: 254, 254, 0.
    if (size < 254)
    {
        writeByte(static_cast<uint8_t>(size));
    }
    else if (size <= 0xffff)
    {
        writeByte(254);
        writeScalar(static_cast<uint16_t>(size));
    }
    else if (size <= 0xffffffffu)
    {
        writeByte(255);
        writeScalar(static_cast<uint32_t>(size));
    }
    else
    {
        throw std::length_error("Value too large for the standard codec");
    }
}

} // namespace tramelo::embedding
