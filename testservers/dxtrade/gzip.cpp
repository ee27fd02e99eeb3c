/*
 * Builds a complete gzip member in memory: a fixed header, the raw deflate output of the whole
 * input produced by a single finishing write, then the input's CRC-32 and length.
 */
#include "testservers/dxtrade/gzip.hpp"

#include <boost/beast/zlib/deflate_stream.hpp>
#include <boost/crc.hpp>

#include <cstdint>

namespace qorvane::testservers::dxtrade {
namespace {

void put_le32(std::string& out, std::uint32_t v) {
  // Writes the low byte first: 0x01020304 becomes the bytes 04 03 02 01, the byte order the gzip
  // trailer uses.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string gzip_encode(std::string_view data) {
  namespace zlib = boost::beast::zlib;
  // RFC 1952: a 10-byte header, a raw deflate stream, CRC-32 and size.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  zlib::deflate_stream deflate;
  deflate.reset(6, 15, 8, zlib::Strategy::normal);
  // The buffer takes the compressor's bound for this input plus slack, so the single finishing
  // write has room for all of its output.
  std::string buffer(deflate.upper_bound(data.size()) + 64, '\0');
  zlib::z_params zs;
  zs.next_in = data.data();
  zs.avail_in = data.size();
  zs.next_out = buffer.data();
  zs.avail_out = buffer.size();
  boost::system::error_code ec;
  deflate.write(zs, zlib::Flush::finish, ec);
  // Only the bytes the compressor produced are copied, not the zero-filled rest of the buffer.
  out.append(buffer.data(), zs.total_out);
  boost::crc_32_type crc;
  crc.process_bytes(data.data(), data.size());
  put_le32(out, crc.checksum());
  // A length above 4 GiB is cut to its low 32 bits, which is what the gzip trailer holds.
  put_le32(out, static_cast<std::uint32_t>(data.size()));
  return out;
}

}  // namespace qorvane::testservers::dxtrade
