#include "store/postgres/turns.h"

namespace kx410::store {

std::string Turn::Text() const {
  switch (kind) {
    case TurnKind::Poll: return "";
    case TurnKind::HeldByOther: return "held by " + holder + (until.empty() ? "" : " until " + until);
    case TurnKind::PinnedElsewhere: return "pinned to " + holder;
    case TurnKind::WaitsForDatabase: return "waits for the shared store";
  }
  return "";
}

Turn TakeTurn(Leases* leases, bool sharedOutage, const std::string& logger, const std::string& pinnedTo,
              const std::string& worker) {
  Turn t;
  if (!leases) {
    if (sharedOutage && pinnedTo != worker) t.kind = TurnKind::WaitsForDatabase;
    return t;
  }
  if (!pinnedTo.empty() && pinnedTo != worker) {
    t.kind = TurnKind::PinnedElsewhere;
    t.holder = pinnedTo;
    return t;
  }
  if (leases->Take(logger)) return t;
  t.kind = TurnKind::HeldByOther;
  // The holder may have given it up between the two statements; it is
  // still not ours this turn.
  if (const auto h = leases->Holder(logger)) {
    t.holder = h->worker;
    t.until = h->expiresUtc;
  }
  return t;
}

LeaseKeeper::LeaseKeeper(Leases& leases, std::string logger, std::chrono::seconds length,
                         std::function<Clock::time_point()> now)
    : leases_(leases),
      logger_(std::move(logger)),
      every_(std::chrono::duration_cast<Clock::duration>(length) / 3),
      now_(std::move(now)),
      renewed_(now_()) {}

LeaseKeeper::~LeaseKeeper() {
  if (lost_) return;
  try {
    leases_.GiveUp(logger_);
  } catch (const StoreError&) {
    // Out of reach or gone: the lease runs out by itself.
  }
}

bool LeaseKeeper::Keep() {
  if (lost_) return false;
  const auto t = now_();
  if (t - renewed_ < every_) return true;
  try {
    lost_ = !leases_.Renew(logger_);
    renewed_ = t;
  } catch (const StoreError& e) {
    if (e.kind != StoreError::Kind::Unavailable) throw;
  }
  return !lost_;
}

}  // namespace kx410::store

namespace kx410::store {

LeaseRenewer::LeaseRenewer(std::function<std::unique_ptr<Database>()> connect, std::string worker,
                           std::chrono::seconds length, std::chrono::milliseconds every)
    : connect_(std::move(connect)), worker_(std::move(worker)), length_(length), every_(every) {
  thread_ = std::thread([this] { Run(); });
}

LeaseRenewer::~LeaseRenewer() {
  {
    std::lock_guard l(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void LeaseRenewer::Hold(const std::string& name, bool pinned) {
  std::lock_guard l(lock_);
  held_.insert(name);
  lost_.erase(name);
  if (pinned) pinned_.insert(name);
  else pinned_.erase(name);
  // Taken a moment ago by the server's clock: it runs out no sooner than
  // a lease's length from now.
  renewed_[name] = std::chrono::steady_clock::now();
}

void LeaseRenewer::Release(const std::string& name) {
  std::lock_guard l(lock_);
  held_.erase(name);
  renewed_.erase(name);
  pinned_.erase(name);
}

bool LeaseRenewer::Lost(const std::string& name) { return LostTo(name).has_value(); }

std::optional<std::string> LeaseRenewer::LostTo(const std::string& name) {
  std::lock_guard l(lock_);
  const auto it = lost_.find(name);
  if (it == lost_.end()) return std::nullopt;
  return it->second;
}

void LeaseRenewer::Run() {
  std::unique_ptr<Database> db;
  std::unique_lock l(lock_);
  for (;;) {
    wake_.wait_for(l, every_, [this] { return stopping_; });
    if (stopping_) return;
    const std::set<std::string> names = held_;
    l.unlock();
    std::map<std::string, std::string> lost;
    std::set<std::string> renewed;
    // Sent before the statement: the server's new expiry lies at least a
    // lease's length after it.
    const auto sent = std::chrono::steady_clock::now();
    try {
      if (!db) db = connect_();
      Leases leases(*db, worker_, length_);
      for (const auto& name : names) {
        if (leases.Renew(name)) {
          renewed.insert(name);
          continue;
        }
        // Whoever took it, for the fleet's table.
        const auto holder = leases.Holder(name);
        lost[name] = holder ? holder->worker : "";
      }
    } catch (const StoreError&) {
      // Out of reach: the leases stand until they run out, and the next
      // round connects again.
      db.reset();
    }
    l.lock();
    for (const auto& name : renewed) renewed_[name] = sent;
    // A lease that could not be renewed (the server out of reach from
    // here, though perhaps not from the other workers) is lost once it may
    // have run out before the next round: another worker may take it then.
    const auto now = std::chrono::steady_clock::now();
    for (const auto& name : names)
      if (const auto it = renewed_.find(name); !renewed.count(name) && !lost.count(name) && !pinned_.count(name) &&
                                               it != renewed_.end() && now + every_ >= it->second + length_)
        lost[name] = "";
    for (const auto& [name, to] : lost)
      if (held_.erase(name)) {
        lost_[name] = to;
        renewed_.erase(name);
      }
  }
}

}  // namespace kx410::store
