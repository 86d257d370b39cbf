/* Preloaded into tftpd-hpa for the TFTP benchmark: in the unprivileged user
 * namespace of the test network the supplementary groups cannot be set, and
 * tftpd-hpa gives up when dropping its privileges fails. The namespace has
 * one user and one group, so there is nothing to drop. */
#include <grp.h>
#include <sys/types.h>

int setgroups(size_t size, const gid_t* list) {
    (void)size;
    (void)list;
    return 0;
}

int initgroups(const char* user, gid_t group) {
    (void)user;
    (void)group;
    return 0;
}
