/*
 * Installs a hook that runs in the forked child before exec, tying its life to the parent and
 * optionally keeping one descriptor open.
 */
#include "core/signing/SignatureChildProcess.h"

#include <QProcess>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

void tieChildToThisProcess(QProcess* process, int inheritedDescriptor) {
  // Taken before the fork, so the child has a value to compare getppid() with.
  const pid_t parent = ::getpid();
  process->setChildProcessModifier([parent, inheritedDescriptor] {
    if (inheritedDescriptor >= 0) ::fcntl(inheritedDescriptor, F_SETFD, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have gone between fork and prctl.
    if (::getppid() != parent) ::_exit(1);
  });
}
