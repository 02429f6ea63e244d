#include "screens/store-actions.h"

#include "app-state/app-store.h"

namespace gorvan::StoreActions {

namespace {

// Until every action below has reached the store, one that is missing does
// nothing and the title falls back to the resting text.
template <class Store>
void startRestore(Store& store)
{
    if constexpr (requires { store.restoreParentSession(); })
        (void)store.restoreParentSession();
}

template <class Store>
void startMoreTime(Store& store)
{
    if constexpr (requires { store.requestMoreTime(); })
        (void)store.requestMoreTime();
}

template <class Store>
void startSOS(Store& store)
{
    if constexpr (requires { store.sendSOS(); })
        (void)store.sendSOS();
}

template <class Store>
void startMinutes(Store& store, const std::string& kind)
{
    if constexpr (requires { store.logOfflineMinutes(kind); })
        (void)store.logOfflineMinutes(kind);
}

template <class Store>
std::string title(const Store& store)
{
    if constexpr (requires { store.sosButtonTitle(); }) {
        return store.sosButtonTitle();
    } else {
        if (store.sosSending())
            return "Wysyłanie...";
        if (store.sosSent())
            return "Wysłano. Rodzic już wie.";
        return "Poproś rodzica o rozmowę";
    }
}

} // namespace

void restoreParentSession(MacAppStore& store)
{
    startRestore(store);
}

void reloadParentData(MacAppStore& store)
{
    (void)store.reloadParentData();
}

void acknowledgePraise(MacAppStore& store)
{
    (void)store.acknowledgePraise();
}

void requestMoreTime(MacAppStore& store)
{
    startMoreTime(store);
}

void sendSOS(MacAppStore& store)
{
    startSOS(store);
}

void logOfflineMinutes(MacAppStore& store, const std::string& activityKind)
{
    startMinutes(store, activityKind);
}

std::string sosButtonTitle(const MacAppStore& store)
{
    return title(store);
}

} // namespace gorvan::StoreActions
