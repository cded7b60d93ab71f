#pragma once

// The ioctl a kernel driver's control device `/dev/<name>` answers for this system: one call
// carries one control request (DeviceIoControl) with its code and both buffers.
//
//   struct duruz_control_request {      // 40 bytes, no padding
//       __u32 code;            // in:  the control code
//       __u32 input_length;    // in:  bytes at input (at most 10241)
//       __u64 input;           // in:  user address of the input bytes
//       __u32 output_length;   // in:  capacity of the output buffer (at most 10241)
//       __u32 bytes_returned;  // out: bytes the driver wrote to output, at most output_length
//       __u64 output;          // in:  user address of the output buffer
//       __u64 tag;             // in:  names the request for DURUZ_CONTROL_CANCEL (0: none)
//   };
//   DURUZ_CONTROL_REQUEST = _IOWR('Z', 0x40, struct duruz_control_request)
//   DURUZ_CONTROL_CANCEL  = _IOW('Z', 0x41, __u64)   // the tag of a request to end early
//
// The request ioctl returns 0 when the driver completed the request, or -1 with errno, which the
// caller maps to a Windows number (ErrnoMapping); ECANCELED is ERROR_OPERATION_ABORTED. It may
// block while the driver keeps the request pending (a monitoring read); DURUZ_CONTROL_CANCEL on
// the same open file makes it return with ECANCELED. The input and output may be the same bytes:
// the driver reads all of the input before it writes output.
//
// A cancel names a request the driver holds: the driver must complete that request at once with
// ECANCELED and write nothing more to its output. A cancel for a tag it does not hold (completed
// already, or not arrived yet) it ignores. The caller sends a cancel only for a request whose
// thread has gone into the request ioctl, and completes a request cancelled before that without
// ever sending it. A driver that does not honour a cancel keeps the cancelled request's thread
// blocked until it completes the request some other way, and whatever it completes it with (the
// next monitoring data, say) is discarded, not delivered to a later request. The same happens
// when a cancel overtakes its request on the way into the driver; a driver that remembers the
// tag of such a cancel and completes the request with ECANCELED when it arrives closes that gap.

#include <sys/ioctl.h>
#include <cstddef>
#include <cstdint>

namespace duruz::platform {

struct ControlIoctlRequest {
    std::uint32_t Code = 0;
    std::uint32_t InputLength = 0;
    std::uint64_t Input = 0;
    std::uint32_t OutputLength = 0;
    std::uint32_t BytesReturned = 0;
    std::uint64_t Output = 0;
    std::uint64_t Tag = 0;
};
static_assert(sizeof(ControlIoctlRequest) == 40);
static_assert(offsetof(ControlIoctlRequest, Input) == 8);
static_assert(offsetof(ControlIoctlRequest, OutputLength) == 16);
static_assert(offsetof(ControlIoctlRequest, BytesReturned) == 20);
static_assert(offsetof(ControlIoctlRequest, Output) == 24);
static_assert(offsetof(ControlIoctlRequest, Tag) == 32);

inline constexpr unsigned long kControlIoctlRequest = _IOWR('Z', 0x40, ControlIoctlRequest);
inline constexpr unsigned long kControlIoctlCancel = _IOW('Z', 0x41, std::uint64_t);

}  // namespace duruz::platform
