// Preloaded into the DICOM peers the tests start (wlmscpfs, storescp, Orthanc), which have
// no option to choose their listening address: a bind to every interface becomes a bind to
// 127.0.0.1, so nothing a test starts is reachable from another machine.
#include <dlfcn.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

extern "C" int bind(int fd, const struct sockaddr* addr, socklen_t len)
{
    static int (*real_bind)(int, const struct sockaddr*, socklen_t);
    if (!real_bind)
        real_bind = reinterpret_cast<int (*)(int, const struct sockaddr*, socklen_t)>(dlsym(RTLD_NEXT, "bind"));
    if (addr && addr->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(struct sockaddr_in))) {
        struct sockaddr_in in;
        memcpy(&in, addr, sizeof in);
        if (in.sin_addr.s_addr == htonl(INADDR_ANY)) {
            in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            return real_bind(fd, reinterpret_cast<const struct sockaddr*>(&in), sizeof in);
        }
    }
    if (addr && addr->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(struct sockaddr_in6))) {
        struct sockaddr_in6 in6;
        memcpy(&in6, addr, sizeof in6);
        if (memcmp(&in6.sin6_addr, &in6addr_any, sizeof in6.sin6_addr) == 0) {
            in6.sin6_addr = in6addr_loopback;
            return real_bind(fd, reinterpret_cast<const struct sockaddr*>(&in6), sizeof in6);
        }
    }
    return real_bind(fd, addr, len);
}
