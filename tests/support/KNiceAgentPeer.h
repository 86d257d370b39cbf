/*
 * Wraps a libnice agent so that a blocking test can drive it. Construction already starts
 * gathering. A test then waits for the gathered signal, hands the local credentials and candidates
 * to the other side, passes that side's values to SetRemote and waits for READY. Signal handlers
 * on the loop thread write the shared results under one mutex and wake the waiting test thread
 * through one condition variable.
 */
#pragma once
// libnice's own ICE agent (RFC 5245) on a loopback address as the peer of the ICE
// tests: one stream of 1 or 2 components, gathered host candidates, its
// credentials, and the component states it reaches. Its GLib loop runs on
// a thread of its own; every call into the agent is thread safe.

#include <agent.h>
#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx9test {

class KNiceAgentPeer {
public:
    // Plain copy of the candidate fields that a test exchanges, free of libnice ownership.
    struct Candidate {
        uint32_t component;
        std::string foundation;
        uint32_t priority;
        std::string host;
        uint16_t port;
    };

    KNiceAgentPeer(bool controlling, uint32_t components, const char* host = "127.0.0.1")
        : components(components) {
        context = g_main_context_new();
        loop = g_main_loop_new(context, FALSE);
        agent = nice_agent_new(context, NICE_COMPATIBILITY_RFC5245);
        g_object_set(G_OBJECT(agent), "controlling-mode", controlling ? TRUE : FALSE, "ice-tcp", FALSE,
                     "upnp", FALSE, nullptr);
        NiceAddress address;
        nice_address_init(&address);
        nice_address_set_from_string(&address, host);
        // Restricts gathering to this address; without it libnice would gather on the machine's
        // other interfaces too.
        nice_agent_add_local_address(agent, &address);
        // Both handlers are connected before gathering starts, so that no signal is missed.
        g_signal_connect(G_OBJECT(agent), "candidate-gathering-done", G_CALLBACK(&OnGathered), this);
        g_signal_connect(G_OBJECT(agent), "component-state-changed", G_CALLBACK(&OnState), this);
        stream = nice_agent_add_stream(agent, components);
        // libnice handles incoming packets, connectivity checks included, only for components with
        // an attached receiver, so this is needed even though OnData drops the payload.
        for (uint32_t c = 1; c <= components; ++c)
            nice_agent_attach_recv(agent, stream, c, context, &OnData, this);
        thread = std::thread([this] { g_main_loop_run(loop); });
        nice_agent_gather_candidates(agent, stream);
    }
    ~KNiceAgentPeer() {
        // The loop must have stopped and its thread joined before the agent and context are
        // released, since the handlers use this object.
        g_main_loop_quit(loop);
        thread.join();
        g_object_unref(agent);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
    // The handlers and the thread hold this object's address, so it must stay in place.
    KNiceAgentPeer(const KNiceAgentPeer&) = delete;
    KNiceAgentPeer& operator=(const KNiceAgentPeer&) = delete;

    bool WaitGathered(std::chrono::seconds bound = std::chrono::seconds(10)) {
        std::unique_lock hold(lock);
        // The flag is never cleared, so a call after the signal returns at once; false means the
        // bound ran out.
        return changed.wait_for(hold, bound, [this] { return gathered; });
    }
    // Every component READY (or past it).
    bool WaitReady(std::chrono::seconds bound = std::chrono::seconds(20)) {
        std::unique_lock hold(lock);
        // Looks at the latest state of each component, so all must be READY at the same moment.
        return changed.wait_for(hold, bound, [this] {
            for (uint32_t c = 1; c <= components; ++c)
                if (states[c] != NICE_COMPONENT_STATE_READY)
                    return false;
            return true;
        });
    }
    // When every component first stood READY (steady clock; zero until then).
    std::chrono::steady_clock::time_point ReadyAt() {
        std::lock_guard hold(lock);
        return readyAt;
    }
    uint32_t State(uint32_t component) {
        std::lock_guard hold(lock);
        // A component without a signal so far gets a new entry of 0, which is libnice's
        // DISCONNECTED.
        return states[component];
    }

    std::string Ufrag() const { return Credential(true); }
    std::string Password() const { return Credential(false); }
    std::vector<Candidate> LocalCandidates() const {
        std::vector<Candidate> out;
        for (uint32_t c = 1; c <= components; ++c) {
            GSList* list = nice_agent_get_local_candidates(agent, stream, c);
            for (GSList* item = list; item; item = item->next) {
                auto* cand = static_cast<NiceCandidate*>(item->data);
                char text[NICE_ADDRESS_STRING_LEN];
                nice_address_to_string(&cand->addr, text);
                if (cand->transport == NICE_CANDIDATE_TRANSPORT_UDP)
                    out.push_back({c, cand->foundation, cand->priority, text,
                                   uint16_t(nice_address_get_port(&cand->addr))});
                // The caller owns both the list and its candidates; each is freed here, also when
                // the transport filter skipped it, after its fields were copied.
                nice_candidate_free(cand);
            }
            g_slist_free(list);
        }
        return out;
    }
    void SetRemote(const std::string& ufrag, const std::string& password,
                   const std::vector<Candidate>& candidates) {
        // The candidates built below carry no credentials of their own, so checks use these
        // stream-wide ones.
        nice_agent_set_remote_credentials(agent, stream, ufrag.c_str(), password.c_str());
        for (uint32_t c = 1; c <= components; ++c) {
            GSList* list = nullptr;
            for (const Candidate& r : candidates) {
                if (r.component != c)
                    continue;
                NiceCandidate* cand = nice_candidate_new(NICE_CANDIDATE_TYPE_HOST);
                cand->component_id = c;
                cand->stream_id = stream;
                cand->transport = NICE_CANDIDATE_TRANSPORT_UDP;
                cand->priority = r.priority;
                // Cuts a foundation that is too long for the fixed array and always terminates it.
                g_strlcpy(cand->foundation, r.foundation.c_str(), NICE_CANDIDATE_MAX_FOUNDATION);
                nice_address_set_from_string(&cand->addr, r.host.c_str());
                nice_address_set_port(&cand->addr, r.port);
                list = g_slist_append(list, cand);
            }
            nice_agent_set_remote_candidates(agent, stream, c, list);
            // libnice keeps its own copies, so the list and its candidates are still ours to free.
            g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
        }
    }

private:
    std::string Credential(bool ufrag) const {
        gchar* u = nullptr;
        gchar* p = nullptr;
        nice_agent_get_local_credentials(agent, stream, &u, &p);
        // A null string from libnice becomes an empty one; g_free accepts null as well.
        std::string out = ufrag ? (u ? u : "") : (p ? p : "");
        g_free(u);
        g_free(p);
        return out;
    }
    static void OnGathered(NiceAgent*, guint, gpointer self) {
        auto* peer = static_cast<KNiceAgentPeer*>(self);
        std::lock_guard hold(peer->lock);
        peer->gathered = true;
        peer->changed.notify_all();
    }
    static void OnState(NiceAgent*, guint, guint component, guint state, gpointer self) {
        auto* peer = static_cast<KNiceAgentPeer*>(self);
        std::lock_guard hold(peer->lock);
        peer->states[component] = state;
        bool all = true;
        for (uint32_t c = 1; c <= peer->components; ++c)
            all &= peer->states[c] == NICE_COMPONENT_STATE_READY;
        // Stamped once: with two components, READY on 1 alone leaves all false because states[2]
        // is 0, and READY on 2 then sets the time. Later state changes do not move it.
        if (all && peer->readyAt == std::chrono::steady_clock::time_point())
            peer->readyAt = std::chrono::steady_clock::now();
        peer->changed.notify_all();
    }
    static void OnData(NiceAgent*, guint, guint, guint, gchar*, gpointer) {}

    // Not changed after construction, hence read without the lock.
    uint32_t components;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    NiceAgent* agent = nullptr;
    guint stream = 0;
    std::thread thread;
    // Guards gathered, states and readyAt.
    std::mutex lock;
    std::condition_variable changed;
    bool gathered = false;
    std::map<uint32_t, uint32_t> states;
    std::chrono::steady_clock::time_point readyAt{};
};

}  // namespace vx9test
