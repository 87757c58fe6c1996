// Statements: lists, actions, if, with, range, break, continue, template.
#include "tmpl/executor.h"

#include <algorithm>
#include <new>

#include "text/quote.h"
#include "tmpl/strcat.h"
#include "value/print.h"

namespace planwarden::tmpl {

using value::Kind;
using value::Value;

Executor::Executor(const TemplateSet& set, std::string& out, const ExecOptions& options)
    : set_(set),
      out_(out),
      options_(options),
      arena_(options.arena_limit, options.memory != nullptr ? this : nullptr) {
  if (options.step_limit != 0) next_checkpoint_ = std::min<uint64_t>(1024, options.step_limit + 1);
}

bool Executor::Run(Value data) {
  if (!Start(data)) return false;
  while (!Resume() && yielded_) {
  }
  return !failed_;
}

bool Executor::Start(Value data) {
  const Tree* main = set_.Find(set_.name());
  if (main == nullptr) {
    fail(Cat({text::Quote(set_.name()), " is an incomplete or empty template"}));
    return false;
  }
  vars_.push_back({kDollar, data});
  Frame root;
  root.list = main->root;
  root.dot = data;
  root.tree = main->name;
  frames_.push_back(root);
  return true;
}

bool Executor::Resume() {
  yielded_ = false;
  try {
    while (!failed_ && !yielded_ && !frames_.empty()) step();
  } catch (const std::bad_alloc&) {
    fail("out of memory");
  }
  return !failed_ && !yielded_;
}

void Executor::fail(std::string msg) {
  if (failed_) return;
  failed_ = true;
  std::string_view tree = frames_.empty() ? set_.name() : frames_.back().tree;
  error_ = Cat({"template: ", set_.name(), ":", std::to_string(line_), ": executing ",
                text::Quote(tree), ": ", msg});
}

void Executor::Growing(size_t arena_bytes) { options_.memory->Using(arena_bytes + out_.size()); }

// Every 1024 steps, and at the step limit: whether the execution is to stop
// or pause here. A pause takes effect before the step, which runs when the
// execution resumes.
bool Executor::checkpoint() {
  if (options_.step_limit != 0 && steps_ > options_.step_limit) {
    fail("too many steps");
    return true;
  }
  next_checkpoint_ = steps_ + 1024;
  if (options_.step_limit != 0 && options_.step_limit < next_checkpoint_) {
    next_checkpoint_ = std::max(options_.step_limit + 1, steps_ + 1);
  }
  const bool stop = options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed);
  if (stop || (options_.deadline != std::chrono::steady_clock::time_point{} &&
               std::chrono::steady_clock::now() >= options_.deadline)) {
    interrupted_ = true;
    fail("execution stopped");
    return true;
  }
  if (options_.yield != nullptr && options_.yield->load(std::memory_order_acquire)) {
    --steps_;  // counted again when it runs
    yielded_ = true;
    return true;
  }
  return false;
}

// One node of the top frame, or one element of the top range.
void Executor::step() {
  if (++steps_ >= next_checkpoint_ && checkpoint()) return;
  Frame& f = frames_.back();
  if (f.index == f.list.size()) return f.kind == Frame::kRange ? stepRange() : popFrame();
  const Node& n = *f.list[f.index++];
  execNode(n, f);  // may push frames: `f` is not used after this
}

void Executor::execNode(const Node& n, const Frame& f) {
  line_ = n.line;
  switch (n.kind) {
    case NodeKind::kText:
      return write(n.text);
    case NodeKind::kAction: {
      // What the pipeline made is given back once printed, unless a
      // variable took some of it.
      const value::Arena::Mark made = arena_.GetMark();
      const size_t vars = vars_.size();
      const uint64_t assigns = assigns_;
      Value v = evalPipeline(f.dot, n.pipe);
      if (!failed_ && n.pipe->decl.empty()) print(v);
      if (vars_.size() == vars && assigns_ == assigns) arena_.Release(made);
      return;
    }
    case NodeKind::kIf:
    case NodeKind::kWith:
      return execIfWith(n, f);
    case NodeKind::kRange:
      return execRange(n, f);
    case NodeKind::kBreak:
      return unwindToRange(true);
    case NodeKind::kContinue:
      return unwindToRange(false);
    case NodeKind::kTemplate:
      return execTemplate(n, f);
  }
}

void Executor::pushList(NodeList list, Value dot, size_t var_mark, const Frame& parent) {
  const size_t var_base = parent.var_base;
  const std::string_view tree = parent.tree;  // `parent` may move as the stack grows
  Frame& nf = frames_.emplace_back();
  nf.list = list;
  nf.dot = dot;
  nf.var_mark = var_mark;
  nf.var_base = var_base;
  nf.tree = tree;
}

// Variables declared in the pipeline or the lists end with the statement.
void Executor::execIfWith(const Node& n, const Frame& f) {
  size_t mark = vars_.size();
  const value::Arena::Mark made = arena_.GetMark();
  const uint64_t assigns = assigns_;
  Value v = evalPipeline(f.dot, n.pipe);
  if (failed_) return;
  // if needs only the value's truth: what its pipeline made goes, unless a
  // variable took some of it.
  const bool truth = v.Truthy();
  if (options_.trace != nullptr) [[unlikely]] {
    options_.trace->Branch(n, v, truth);
  }
  if (n.kind == NodeKind::kIf && vars_.size() == mark && assigns_ == assigns) {
    arena_.Release(made);
  }
  if (truth) {
    Value dot = n.kind == NodeKind::kWith ? v : f.dot;
    return pushList(n.list, dot, mark, f);
  }
  if (n.has_else) return pushList(n.else_list, f.dot, mark, f);
  cutVars(mark);
}

void Executor::execRange(const Node& n, const Frame& f) {
  size_t mark = vars_.size();
  Value v = evalPipeline(f.dot, n.pipe);
  if (failed_) return;
  size_t count = 0;
  switch (v.kind()) {
    case Kind::kList:
    case Kind::kTextList:
      count = v.Items().size();
      break;
    case Kind::kObject:
      count = v.Members().size();
      break;
    case Kind::kInteger:
      if (n.pipe->decl.size() > 1) {
        return fail(
            Cat({"can't use ", value::Printed(v), " to iterate over more than one variable"}));
      }
      count = v.AsInteger() > 0 ? static_cast<size_t>(v.AsInteger()) : 0;
      break;
    case Kind::kNoValue:
      break;
    default:
      return fail(Cat({"range can't iterate over ", value::Printed(v)}));
  }
  // The range's frame runs its body once per element: the body's end is
  // where the next element starts.
  if (options_.trace != nullptr) [[unlikely]] {
    options_.trace->Range(n, v, count);
  }
  RangeState& rs = ranges_.emplace_back();
  rs.range = &n;
  rs.iterated = v;
  if (v.is(Kind::kList) || v.is(Kind::kTextList)) rs.items = v.Items().data();
  rs.count = count;
  rs.body_mark = vars_.size();
  rs.made = arena_.GetMark();
  const Value dot = f.dot;
  const size_t var_base = f.var_base;
  const std::string_view tree = f.tree;  // `f` may move as the stack grows
  Frame& r = frames_.emplace_back();
  r.kind = Frame::kRange;
  r.list = n.list;
  r.index = n.list.size();
  r.dot = dot;
  r.var_mark = mark;
  r.var_base = var_base;
  r.tree = tree;
}

// How many elements ahead a range over a list asks for an element's memory.
constexpr size_t kPrefetchAhead = 4;

// The range on top has run out of elements: its else list runs if it had
// none.
void Executor::endRange() {
  const Frame done = frames_.back();
  const bool none = ranges_.back().count == 0;
  const Node& range = *ranges_.back().range;
  if (options_.trace != nullptr) [[unlikely]] {
    options_.trace->RangeEnd(range);
  }
  frames_.pop_back();
  ranges_.pop_back();
  if (none && range.has_else) return pushList(range.else_list, done.dot, done.var_mark, done);
  cutVars(done.var_mark);
}

// The next element of the range on top, or its end. The element body stays
// in one piece with its element: with the element taken out into a
// function of its own (inline or not), the 200 MB stage ran a third slower.
void Executor::stepRange() {
  RangeState& r = ranges_.back();
  // The end of an element's body counts as a step of its own, as the end of
  // any list does (not when continue left it).
  if (r.pos > 0 && !r.unwound && options_.step_limit != 0 && ++steps_ > options_.step_limit) {
    return fail("too many steps");
  }
  r.unwound = false;
  const Pipeline& pipe = *r.range->pipe;
  cutVars(r.body_mark);
  // The element before this one is done with: what it made goes, but for
  // what variables from outside the body keep.
  if (r.escaped) {
    keepSurvivors(r);
  } else {
    arena_.Release(r.made);
  }
  if (r.pos == r.count) return endRange();
  size_t i = r.pos++;
  Value index, elem;
  if (r.items != nullptr) {
    index = Value::SmallInteger(static_cast<int64_t>(i)), elem = r.items[i];
    // Elements of large documents are far apart: start loading a later one,
    // with what its last members hold.
    if (i + kPrefetchAhead < r.count) r.items[i + kPrefetchAhead].Prefetch();
  } else if (r.iterated.IsObject()) {
    const value::Member& m = r.iterated.Members()[i];
    index = m.key, elem = m.value;
  } else {  // an integer
    index = elem = arena_.Integer(static_cast<int64_t>(i));
  }
  if (options_.trace != nullptr) [[unlikely]] {
    options_.trace->Element(*r.range, index, elem);
  }
  // One variable takes the element; two take the index (or key) and it.
  if (!pipe.decl.empty()) {
    if (pipe.is_assign) {
      setVar(pipe.decl[0], pipe.decl.size() > 1 ? index : elem);
    } else {
      vars_[vars_.size() - 1].value = elem;
    }
  }
  if (pipe.decl.size() > 1) {
    if (pipe.is_assign) {
      setVar(pipe.decl[1], elem);
    } else {
      vars_[vars_.size() - 2].value = index;
    }
  }
  if (failed_) return;
  Frame& top = frames_.back();
  top.index = 0;
  top.dot = elem;
}

// What the variables from outside the range's body hold is moved down to
// the range's mark and the rest of what its elements made is given back.
// Not after every element: only once what piled up since the last move is
// kKeepGrowth times what was kept then (and more than kKeepSlack), so that
// moving costs a fraction of making what is moved, and memory stays within
// kKeepGrowth + 1 times what is kept. Growing a text by each element with 1
// in place of 3, 9,000 resources took 2.5 times as long. The variables are
// those of the running template below the body (the range frame is on top):
// no other can hold what it made.
constexpr size_t kKeepSlack = size_t{64} << 10;
constexpr size_t kKeepGrowth = 3;

[[gnu::noinline]] void Executor::keepSurvivors(RangeState& r) {
  const size_t since = arena_.FilledSince(r.made);
  if (since <= r.kept + std::max(kKeepSlack, kKeepGrowth * r.kept)) return;
  roots_.clear();
  for (size_t i = frames_.back().var_base; i < r.body_mark; ++i) roots_.push_back(&vars_[i].value);
  r.escaped = survivors_.Keep(arena_, r.made, roots_);
  r.kept = arena_.FilledSince(r.made);
}

// break and continue: leave the lists up to the innermost range; break
// ends that range too.
void Executor::unwindToRange(bool is_break) {
  while (!frames_.empty() && frames_.back().kind != Frame::kRange) {
    if (frames_.back().template_root) break;  // the parser keeps ranges within a template
    cutVars(frames_.back().var_mark);
    frames_.pop_back();
  }
  if (frames_.empty() || frames_.back().kind != Frame::kRange) {
    return fail("break or continue outside range");
  }
  Frame& r = frames_.back();
  if (is_break) {
    RangeState& rs = ranges_.back();
    if (options_.trace != nullptr) [[unlikely]] {
      options_.trace->RangeEnd(*rs.range);
    }
    cutVars(rs.body_mark);
    if (rs.escaped) {
      keepSurvivors(rs);
    } else {
      arena_.Release(rs.made);
    }
    cutVars(r.var_mark);
    frames_.pop_back();
    ranges_.pop_back();
    return;
  }
  r.index = r.list.size();
  ranges_.back().unwound = true;
}

void Executor::popFrame() {
  const Frame& f = frames_.back();
  cutVars(f.var_mark);
  if (f.template_root) --depth_;
  frames_.pop_back();
}

// The named template runs with only $ (its dot) visible; variables the
// pipeline declares stay with the caller.
void Executor::execTemplate(const Node& n, const Frame& f) {
  const Tree* t = set_.Find(n.text);
  if (t == nullptr) return fail(Cat({"template ", text::Quote(n.text), " not defined"}));
  if (depth_ == kMaxTemplateDepth) {
    return fail(Cat({"exceeded maximum template depth (", std::to_string(kMaxTemplateDepth), ")"}));
  }
  Value dot = Value::Nothing();
  if (n.pipe != nullptr) {
    dot = evalPipeline(f.dot, n.pipe);
    if (failed_) return;
  }
  Frame nf;
  nf.template_root = true;
  nf.list = t->root;
  nf.dot = dot;
  nf.var_mark = vars_.size();
  nf.var_base = vars_.size();
  nf.tree = t->name;
  vars_.push_back({kDollar, dot});
  ++depth_;
  frames_.push_back(nf);
}

void Executor::write(std::string_view s) {
  if (out_.size() + s.size() > options_.output_limit) return fail("output too large");
  out_.append(s);
  outputGrew();
}

// The output counts with the arena towards memory, told every megabyte.
void Executor::outputGrew() {
  if (options_.memory != nullptr && out_.size() >= output_told_ + (size_t{1} << 20)) {
    output_told_ = out_.size();
    Growing(arena_.bytes_used());
  }
}

// The printed form gets what is left of the output limit: a value whose
// parts are shared can print far larger than any memory holds.
void Executor::print(Value v) {
  const size_t before = out_.size();
  const size_t room = options_.output_limit > before ? options_.output_limit - before : 0;
  if (!value::AppendPrinted(out_, v, room)) {
    out_.resize(before);
    return fail("output too large");
  }
  outputGrew();
}

namespace {

std::string outOfMemory(const TemplateSet& set) {
  return Cat(
      {"template: ", set.name(), ": executing ", text::Quote(set.name()), ": out of memory"});
}

}  // namespace

types::Result<void> Execute(const TemplateSet& set, Value data, std::string& out,
                            const ExecOptions& options) {
  try {
    Executor e(set, out, options);
    if (!e.Run(data)) return types::Unexpected(types::MakeError(e.error()));
    return {};
  } catch (const std::bad_alloc&) {
    return types::Unexpected(types::MakeError(outOfMemory(set)));
  }
}

Execution::Execution(const TemplateSet& set, Value data, std::string& out,
                     const ExecOptions& options)
    : set_(&set), data_(data) {
  try {
    e_ = std::make_unique<Executor>(set, out, options);
  } catch (const std::bad_alloc&) {
  }
}

Execution::~Execution() = default;

Execution::State Execution::Run() {
  if (e_ == nullptr) return State::kFailed;
  try {
    bool ok = started_ ? e_->Resume() : e_->Start(data_) && e_->Resume();
    started_ = true;
    if (ok) return State::kDone;
    return e_->yielded() ? State::kYielded : State::kFailed;
  } catch (const std::bad_alloc&) {
    e_.reset();
    return State::kFailed;
  }
}

types::Error Execution::error() const {
  if (e_ == nullptr) return types::MakeError(outOfMemory(*set_));
  return types::MakeError(e_->error());
}

bool Execution::interrupted() const { return e_ != nullptr && e_->interrupted(); }

}  // namespace planwarden::tmpl
