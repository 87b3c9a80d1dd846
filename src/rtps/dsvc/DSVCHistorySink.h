#pragma once

#include "rtps/wire/Guid.h"
#include "rtps/wire/SequenceNumber.h"

namespace RTPS {

class CacheChange;

// What a durable reader's history loader needs of the reader: room in its history, and a way
// to hand it changes of the assembly. The engine's reader implements it.
class DSVCHistorySink {
public:
    virtual ~DSVCHistorySink() = default;

    // Whether the history can take one more change now.
    virtual bool hasRoom() = 0;
    // Adds the change to the history, takes one loan on it for the loader, and announces it
    // the way the reader announces a received change. Called on the loader's own thread,
    // with none of the loader's locks held.
    virtual void storeHistorical(CacheChange* change) = 0;
    // Gives back the loader's loan of a change it stored.
    virtual void releaseHistorical(CacheChange* change) = 0;
    // Whether the live road may still bring a change of the writer numbered from `first` to
    // `last`: the writer announced one of them to the reader, and it has neither come nor been
    // given up. Called with the loader's DSVC mutex held; takes only locks of its own.
    virtual bool liveMayBring(GUID_t const& writer, SequenceNumber_t first, SequenceNumber_t last) {
        (void)writer;
        (void)first;
        (void)last;
        return false;
    }
    // Loading is over (state LOADED or NORMAL): whoever waits for the history may look again.
    // Called once, with none of the loader's locks held.
    virtual void loadingEnded() {}
    // The history owed (DSVCHistoryLoader::historyArrived) may have arrived: whoever waits for
    // it may look again. Called with none of the loader's locks held.
    virtual void historyArrived() {}
};

}  // namespace RTPS
