#include "screens/shell/shell_hooks.h"

QFuture<bool> ShellHooks::runScheduledBackup() { return readyFuture(false); }

const Provider<ShellHooks> shellHooksProvider{"shellHooks", [](ProviderContainer& c) {
                                                  return std::make_shared<ShellHooks>(c);
                                              }};
