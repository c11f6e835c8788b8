/*
 * ReceiveBufferNote warns when the granted UDP receive buffer is below the 4194304 bytes asked for
 * and returns empty at or above it.
 */
#include <gtest/gtest.h>

#include "server/host/ReceiveBuffer.h"

namespace kv {
namespace {

TEST(ReceiveBuffer, SaysWhatWasGrantedAndTheSettingOnlyWhenItIsLess) {
  EXPECT_EQ(ReceiveBufferNote(212992),
            "srvKV: the UDP receive buffer is 212992 bytes, less than the 4194304 asked for; "
            "answers to a ping may be lost. Raise the limit with: sysctl -w "
            "net.core.rmem_max=4194304");
  // A failed reading of -1 still gets the note.
  EXPECT_EQ(ReceiveBufferNote(-1).substr(0, 38), "srvKV: the UDP receive buffer is -1 by");
  EXPECT_EQ(ReceiveBufferNote(4194304), "");
  EXPECT_EQ(ReceiveBufferNote(8388608), "");
}

}  // namespace
}  // namespace kv
