#include <gtest/gtest.h>
#include <cerrno>

#include "platform/WinError.h"
#include "platform/linux/ErrnoMapping.h"

namespace duruz::platform {
namespace {

TEST(ErrnoMapping, EachErrnoBecomesTheWindowsNumberAComponentComparesAgainst) {
    struct Case {
        int errnoValue;
        std::uint32_t windows;
    };
    const Case cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {ELOOP, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EROFS, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED},
        {EBADF, ERROR_INVALID_HANDLE},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {EFAULT, ERROR_INVALID_PARAMETER},
        {ENAMETOOLONG, ERROR_INVALID_PARAMETER},
        {EMSGSIZE, ERROR_INSUFFICIENT_BUFFER},
        {ENOBUFS, ERROR_INSUFFICIENT_BUFFER},
        {ERANGE, ERROR_INSUFFICIENT_BUFFER},
        {EOVERFLOW, ERROR_INSUFFICIENT_BUFFER},
        {ENODEV, ERROR_DEVICE_NOT_CONNECTED},
        {ENXIO, ERROR_DEVICE_NOT_CONNECTED},
        {ESHUTDOWN, ERROR_DEVICE_NOT_CONNECTED},
        {ENOTCONN, ERROR_DEVICE_NOT_CONNECTED},
        {ECONNREFUSED, ERROR_DEVICE_NOT_CONNECTED},
        {ECONNRESET, ERROR_DEVICE_NOT_CONNECTED},
        {ECONNABORTED, ERROR_DEVICE_NOT_CONNECTED},
        {ECANCELED, ERROR_OPERATION_ABORTED},
        {EINTR, ERROR_OPERATION_ABORTED},
        {EAGAIN, ERROR_IO_INCOMPLETE},
        {EWOULDBLOCK, ERROR_IO_INCOMPLETE},
        {EINPROGRESS, ERROR_IO_PENDING},
        {ENOTSUP, ERROR_NOT_SUPPORTED},
        {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
        {ENOTTY, ERROR_NOT_SUPPORTED},
        {ENOSYS, ERROR_NOT_SUPPORTED},
        {ENOSPC, ERROR_DISK_FULL},
        {EDQUOT, ERROR_DISK_FULL},
        {EBUSY, ERROR_BUSY},
        {EEXIST, ERROR_ALREADY_EXISTS},
        {ETIMEDOUT, ERROR_TIMEOUT},
        {EIO, ERROR_GEN_FAILURE},
        {EPIPE, ERROR_GEN_FAILURE},
        {EPROTO, ERROR_GEN_FAILURE},
        {-1, ERROR_GEN_FAILURE},
        {99999, ERROR_GEN_FAILURE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowsErrorFromErrno(c.errnoValue), c.windows) << "errno " << c.errnoValue;
    }
}

}  // namespace
}  // namespace duruz::platform
