#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace RTPS {

class RTPSOutSocket;

// What one pass of a writer has sent to each group its readers share, so that a change goes to
// a group once however many of its readers are owed it. A pass walks its readers one after the
// other, each reader's numbers in ascending order: the second and later readers of a group are
// matched against the first one's numbers with a cursor, with no node or look-up per reader and
// change. The lists keep their room from one pass to the next. Not thread-safe: the pass's
// caller guards it.
class GroupSent {
public:
    // Forgets every group's numbers (a pass begins), and the groups the last pass sent nothing
    // to, so that groups readers left do not pile up.
    void clear() {
        m_groups.erase(std::remove_if(m_groups.begin(), m_groups.end(),
                                      [](Group const& g) { return g.sent.empty(); }),
                       m_groups.end());
        for (Group& g : m_groups) {
            g.sent.clear();
        }
        m_current = nullptr;
        m_added.clear();
    }

    // The next numbers asked about are one reader's on `group`, in ascending order.
    void beginReader(RTPSOutSocket* group) {
        finishReader();
        m_current = nullptr;
        for (Group& g : m_groups) {
            if (g.socket == group) {
                m_current = &g;
                break;
            }
        }
        if (m_current == nullptr) {
            m_groups.push_back(Group{group, {}});
            m_current = &m_groups.back();
        }
        m_cursor = 0;
        m_added.clear();
    }

    // True when `sn` has not gone to the reader's group in this pass (it is counted as gone
    // from now on); false when an earlier reader's numbers had it. Numbers of one reader must
    // rise.
    bool firstTime(uint64_t sn) {
        std::vector<uint64_t> const& sent = m_current->sent;
        while (m_cursor < sent.size() && sent[m_cursor] < sn) {
            ++m_cursor;
        }
        if (m_cursor < sent.size() && sent[m_cursor] == sn) {
            return false;
        }
        m_added.push_back(sn);
        return true;
    }

    // The reader's new numbers join its group's; beginReader does it for the reader before.
    void finishReader() {
        if (m_current == nullptr || m_added.empty()) {
            return;
        }
        std::vector<uint64_t>& sent = m_current->sent;
        const size_t before = sent.size();
        sent.insert(sent.end(), m_added.begin(), m_added.end());
        // Mostly the first reader's, or numbers above all others: nothing to merge.
        if (before != 0 && sent[before - 1] > sent[before]) {
            std::inplace_merge(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before),
                               sent.end());
        }
        m_added.clear();
    }

private:
    struct Group {
        RTPSOutSocket* socket;
        std::vector<uint64_t> sent;  // ascending
    };
    std::vector<Group> m_groups;
    Group* m_current = nullptr;
    size_t m_cursor = 0;
    // The current reader's numbers that were new to its group.
    std::vector<uint64_t> m_added;
};

}  // namespace RTPS
