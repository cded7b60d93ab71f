#include "platform/linux/ErrnoMapping.h"

#include <cerrno>

#include "platform/WinError.h"

namespace duruz::platform {

// The one place where the Linux implementations' errno values become the Windows numbers the
// components compare against. Anything not listed is a general failure of the device or call.
std::uint32_t WindowsErrorFromErrno(int errnoValue) {
    switch (errnoValue) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ELOOP:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL:
        case EFAULT:
        case ENAMETOOLONG:
        case E2BIG:
            return ERROR_INVALID_PARAMETER;
        case EMSGSIZE:
        case ENOBUFS:
        case ERANGE:
        case EOVERFLOW:
            return ERROR_INSUFFICIENT_BUFFER;
        // A removed device: its node's reads and ioctls fail like this (ECONNABORTED when the
        // server of an emulated node is gone).
        case ENODEV:
        case ENXIO:
        case ESHUTDOWN:
        case ENOTCONN:
        case ECONNREFUSED:
        case ECONNRESET:
        case ECONNABORTED:
            return ERROR_DEVICE_NOT_CONNECTED;
        case ECANCELED:
        case EINTR:
            return ERROR_OPERATION_ABORTED;
        case EAGAIN:
            return ERROR_IO_INCOMPLETE;
        case EINPROGRESS:
            return ERROR_IO_PENDING;
        case ENOTSUP:
        case ENOTTY:
        case ENOSYS:
            return ERROR_NOT_SUPPORTED;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EBUSY:
            return ERROR_BUSY;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ETIMEDOUT:
            return ERROR_TIMEOUT;
        default:
            return ERROR_GEN_FAILURE;
    }
}

}  // namespace duruz::platform
