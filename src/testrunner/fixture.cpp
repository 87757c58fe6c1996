/*
 * Cuts a parsed plan or state document down to the resources in a set of addresses, hiding secret
 * values as it goes and building every new node in the given arena. CutFixture sends each
 * top-level key to a cutter. Resource lists are filtered by exact address, and module trees are
 * pruned by cutModule. The configuration is matched by module path plus instance-free address
 * through configAddress and cutConfigModule. Every copied leaf passes through redact, which swaps
 * hidden scalars for standIn values and keeps containers in shape, while ResourceAddresses and
 * NamedIn help choose the addresses.
 */
#include "testrunner/fixture.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <tuple>

namespace planwarden::testrunner {

namespace {

using value::Arena;
using value::Kind;
using value::Member;
using value::Value;

// SecretName matches these as substrings of the normalized key, so any key containing one counts,
// e.g. db_password or auth_token_id.
constexpr std::array<std::string_view, 11> kSecretWords = {
    "password", "passwd", "passphrase", "secret",           "token", "private_key", "access_key",
    "api_key",  "apikey", "credential", "connection_string"};

// These are the kinds redact opens a frame for; anything else is a leaf. A text list is walked
// like a list, through Items.
bool isContainer(Value v) {
  return v.is(Kind::kObject) || v.is(Kind::kList) || v.is(Kind::kTextList);
}

// The stand-in of a hidden scalar: same JSON type, nothing of the value.
Value standIn(Arena& arena, Value v) {
  // Text becomes "REDACTED", any number 0 and a boolean false. Nulls and other kinds come back
  // unchanged, so hiding never changes a document's shape.
  switch (v.kind()) {
    case Kind::kText:
      return arena.Text("REDACTED");
    case Kind::kNumber:
    case Kind::kInteger:
      return Value::Number(0);
    case Kind::kBool:
      return Value::Bool(false);
    default:
      return v;
  }
}

// The mirror of a sensitive or unknown marker tree for one element.
Value mirrorOf(Value mirror, Value key, size_t index) {
  // A marker object is followed by member key and a marker list by position. A key given to a
  // list, an index past the list's end, or a boolean mirror all yield NoValue, so a subtree under
  // a true marker relies on the inherited hidden flag.
  if (mirror.is(Kind::kObject) && key.IsText()) return mirror.Find(key.AsText());
  if (mirror.is(Kind::kList) && index < mirror.Items().size()) return mirror.Items()[index];
  return Value::NoValue();
}

// Find that takes any value: NoValue unless an object has the key.
Value field(Value v, std::string_view key) {
  return v.is(Kind::kObject) ? v.Find(key) : Value::NoValue();
}

// Only a literal true hides a value; marker objects and lists only guide the walk into the
// elements.
bool marked(Value mirror) { return mirror.is(Kind::kBool) && mirror.AsBool(); }

// `v` with what `mirror` marks, and every value of a secret-named key,
// hidden; in a marker tree (`markers`) only its booleans are kept as they
// are. Without recursion: a frame per open container, built once its
// elements are.
Value redact(Arena& arena, Value v, Value mirror, bool hidden, bool markers) {
  // Each frame holds the original container and its marker tree, a hidden flag inherited by every
  // element, the index of the element in progress, and the finished elements in source order.
  struct Frame {
    Value src, mirror;
    bool hidden;
    size_t next = 0;
    std::vector<Member> members;
    std::vector<Value> items;
  };
  std::vector<Frame> stack;
  Value done;
  for (;;) {
    // A true marker hides this node and, through its frame, every descendant; hidden never turns
    // back to false further down.
    hidden = hidden || marked(mirror);
    bool opened = isContainer(v);
    if (opened) {
      stack.push_back({v, mirror, hidden, 0, {}, {}});
    } else {
      // In marker mode only booleans survive, and hidden is not consulted, so {"a":true,"b":"x"}
      // comes out as {"a":true,"b":"REDACTED"}.
      done =
          markers ? (v.is(Kind::kBool) ? v : standIn(arena, v)) : (hidden ? standIn(arena, v) : v);
      // A scalar at the top has no container to join, so it is the whole result.
      if (stack.empty()) return done;
    }
    // Hand `done` to its container, then open the next element or close
    // the containers that are complete.
    for (;;) {
      // Trace: v={"a":"x","api_key":"y"} with mirror {"a":true}. Element 0 gets mirror true and
      // becomes "REDACTED". Element 1 is hidden by its key name. The frame is then built into a
      // new object and returned once the stack is empty.
      Frame& f = stack.back();
      const bool object = f.src.is(Kind::kObject);
      // A container that was just opened has produced nothing yet, so only a finished leaf or a
      // closed child is appended. It takes the key from src at next so keys and order match the
      // source.
      if (!opened) {
        if (object) {
          f.members.push_back({f.src.Members()[f.next].key, done});
        } else {
          f.items.push_back(done);
        }
        ++f.next;
      }
      // Cleared so that, after a child container closes, the next pass appends its result to the
      // parent.
      opened = false;
      const size_t n = object ? f.src.Members().size() : f.src.Items().size();
      if (f.next < n) {
        if (object) {
          const Member& m = f.src.Members()[f.next];
          v = m.value;
          mirror = mirrorOf(f.mirror, m.key, f.next);
          // A secret-named key hides its whole value, container or scalar, on top of what the
          // frame already hides. List items have no key and only inherit.
          hidden = f.hidden || SecretName(m.key.AsText());
        } else {
          v = f.src.Items()[f.next];
          mirror = mirrorOf(f.mirror, Value::NoValue(), f.next);
          hidden = f.hidden;
        }
        break;
      }
      // Once all elements are done, the rebuilt container becomes done. It joins its parent on the
      // next pass, or is returned if it is the outermost.
      done = object ? arena.Object(f.members) : arena.List(f.items);
      stack.pop_back();
      if (stack.empty()) return done;
    }
  }
}

Value plain(Arena& arena, Value v, bool hidden = false) {
  return redact(arena, v, Value::NoValue(), hidden, false);
}

std::string_view textOf(Value v) { return v.IsText() ? v.AsText() : std::string_view(); }

// A resource change: before and after hidden as their sensitive markers
// say, the markers kept, the rest by key name.
Value cutChange(Arena& arena, Value change) {
  // A change that is not an object has no markers to read, so only key names hide anything in it.
  if (!change.is(Kind::kObject)) return plain(arena, change);
  std::vector<Member> out;
  for (const Member& m : change.Members()) {
    const std::string_view key = m.key.AsText();
    Value v;
    if (key == "before" || key == "after") {
      // Each side is paired with its own marker tree. If that member is absent, Find gives NoValue
      // and only secret names hide anything.
      const Value mirror = change.Find(key == "before" ? "before_sensitive" : "after_sensitive");
      v = redact(arena, m.value, mirror, false, false);
    } else if (key == "after_unknown" || key == "before_sensitive" || key == "after_sensitive") {
      // Marker trees are copied in marker mode, so their true/false flags stay intact.
      v = redact(arena, m.value, Value::NoValue(), false, true);
    } else {
      // generated_config is hidden wholesale, as if secret-named.
      v = plain(arena, m.value, key == "generated_config" || SecretName(key));
    }
    out.push_back({m.key, v});
  }
  return arena.Object(out);
}

// A resource: values hidden as sensitive_values says, its change as
// cutChange does, the rest by key name.
Value cutResource(Arena& arena, Value r) {
  if (!r.is(Kind::kObject)) return plain(arena, r);
  std::vector<Member> out;
  for (const Member& m : r.Members()) {
    const std::string_view key = m.key.AsText();
    Value v;
    if (key == "change") {
      v = cutChange(arena, m.value);
    } else if (key == "values") {
      // The markers are looked up on the resource itself, so sensitive_values may come before or
      // after values in the source.
      v = redact(arena, m.value, r.Find("sensitive_values"), false, false);
    } else if (key == "sensitive_values") {
      v = redact(arena, m.value, Value::NoValue(), false, true);
    } else {
      v = plain(arena, m.value, SecretName(key));
    }
    out.push_back({m.key, v});
  }
  return arena.Object(out);
}

Value cutResourceList(Arena& arena, Value list, const std::set<std::string>& keep) {
  std::vector<Value> out;
  // A missing or non-list value still gives an empty list, so callers such as cutModule can read
  // Items() without checking.
  if (!list.is(Kind::kList)) return arena.List(out);
  for (Value r : list.Items()) {
    // Only an exact match of the full address counts, instance key included, so aws_instance.b[0]
    // is not kept by aws_instance.b.
    if (r.is(Kind::kObject) && keep.count(std::string(textOf(r.Find("address")))) > 0) {
      out.push_back(cutResource(arena, r));
    }
  }
  return arena.List(out);
}

// A module of planned_values or a state: its resources at `keep` and the
// child modules that lead to some; NoValue when it holds none.
Value cutModule(Arena& arena, Value module, const std::set<std::string>& keep, bool root) {
  // Children are cut first, so a module is kept exactly when it or some descendant holds a kept
  // resource.
  if (!module.is(Kind::kObject)) return Value::NoValue();
  std::vector<Member> out;
  const Value resources = cutResourceList(arena, module.Find("resources"), keep);
  std::vector<Value> children;
  if (Value list = module.Find("child_modules"); list.is(Kind::kList)) {
    for (Value child : list.Items()) {
      if (Value c = cutModule(arena, child, keep, false); !c.IsNoValue()) children.push_back(c);
    }
  }
  // The root is always kept, even when empty, so the document keeps a root_module; an empty child
  // vanishes from its parent's child_modules.
  if (!root && resources.Items().empty() && children.empty()) return Value::NoValue();
  if (Value a = module.Find("address"); !a.IsNoValue()) out.push_back({arena.Text("address"), a});
  // Written whenever the source module had a resources member, possibly as an empty list.
  if (!module.Find("resources").IsNoValue() || !resources.Items().empty()) {
    out.push_back({arena.Text("resources"), resources});
  }
  if (!children.empty()) out.push_back({arena.Text("child_modules"), arena.List(children)});
  return arena.Object(out);
}

// An object holding root_module cut as cutModule does, and `also` copied.
Value cutValues(Arena& arena, Value values, const std::set<std::string>& keep,
                std::initializer_list<std::string_view> also) {
  std::vector<Member> out;
  // A values member that is not an object is copied, with only secret-named keys hidden.
  if (!values.is(Kind::kObject)) return plain(arena, values);
  // Members named in also are copied whole, and root_module is cut; every other member of values
  // is dropped.
  for (std::string_view key : also) {
    if (Value v = values.Find(key); !v.IsNoValue())
      out.push_back({arena.Text(key), plain(arena, v)});
  }
  if (Value root = cutModule(arena, values.Find("root_module"), keep, true); !root.IsNoValue()) {
    out.push_back({arena.Text("root_module"), root});
  }
  return arena.Object(out);
}

// A resource address split into its module path (names without instance
// keys) and its address within the module without instance key:
// module.a["x"].aws_instance.b[0] -> [a], aws_instance.b.
struct ConfigAddress {
  // Module call names in order from the root, e.g. [a, b] for module.a.module.b.
  std::vector<std::string> modules;
  std::string resource;
  // Ordering over both fields lets ConfigAddress be kept in the std::set of wanted addresses.
  bool operator<(const ConfigAddress& o) const {
    return std::tie(modules, resource) < std::tie(o.modules, o.resource);
  }
};

ConfigAddress configAddress(std::string_view address) {
  std::vector<std::string> parts;
  std::string part;
  int depth = 0;
  bool quoted = false;
  // Splits on dots outside brackets and drops every bracketed instance key. Quotes count only
  // inside brackets, so in ["a.b"] the dot neither splits nor ends the key.
  for (size_t i = 0; i < address.size(); ++i) {
    const char c = address[i];
    if (quoted) {
      // A backslash skips the next character, so an escaped quote does not end the quoted part.
      if (c == '\\') ++i;
      if (c == '"') quoted = false;
    } else if (c == '"' && depth > 0) {
      quoted = true;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      --depth;
    } else if (c == '.' && depth == 0) {
      parts.push_back(std::move(part));
      part.clear();
    } else if (depth == 0) {
      part += c;
    }
  }
  parts.push_back(std::move(part));
  ConfigAddress out;
  size_t i = 0;
  // A module prefix is taken only while at least one part follows the module name. For
  // module.a.aws_instance.b, the parts module, a, aws_instance and b give modules [a] and resource
  // aws_instance.b.
  while (i + 2 < parts.size() && parts[i] == "module") {
    out.modules.push_back(parts[i + 1]);
    i += 2;
  }
  // The remaining parts are joined back with dots, so data.x.y stays a single three-part resource.
  for (; i < parts.size(); ++i) out.resource += (out.resource.empty() ? "" : ".") + parts[i];
  return out;
}

// State shared by one configuration cut: the module walk reads wanted and fills provider_keys, and
// provider_config is filtered by provider_keys afterwards.
struct ConfigCut {
  std::set<ConfigAddress> wanted;
  std::set<std::string> provider_keys;
};

// A configuration module at `path`: the resources wanted and the module
// calls leading to more of them; NoValue when it holds none.
Value cutConfigModule(Arena& arena, Value module, std::vector<std::string>& path, ConfigCut& cut,
                      bool root) {
  if (!module.is(Kind::kObject)) return Value::NoValue();
  std::vector<Value> resources;
  if (Value list = module.Find("resources"); list.is(Kind::kList)) {
    for (Value r : list.Items()) {
      if (!r.is(Kind::kObject)) continue;
      // Matches when the current module path and the instance-free address equal a wanted entry,
      // so one kept instance brings in the block shared by all instances.
      if (cut.wanted.count({path, std::string(textOf(r.Find("address")))}) == 0) continue;
      resources.push_back(plain(arena, r));
      // Records the provider configuration this resource uses, so cutConfiguration keeps that
      // provider_config entry.
      cut.provider_keys.insert(std::string(textOf(r.Find("provider_config_key"))));
    }
  }
  std::vector<Member> calls;
  if (Value all = module.Find("module_calls"); all.is(Kind::kObject)) {
    for (const Member& m : all.Members()) {
      if (!m.value.is(Kind::kObject)) continue;
      // path is extended for the recursion and restored right after, so sibling calls see the same
      // prefix.
      path.push_back(std::string(m.key.AsText()));
      const Value inner = cutConfigModule(arena, m.value.Find("module"), path, cut, false);
      path.pop_back();
      // A call leading to no wanted resource is dropped along with all its other members.
      if (inner.IsNoValue()) continue;
      std::vector<Member> call;
      for (const Member& c : m.value.Members()) {
        if (c.key.AsText() == "module") {
          call.push_back({c.key, inner});
        } else {
          // Other members of a kept call are copied whole, hidden only when secret-named.
          call.push_back({c.key, plain(arena, c.value, SecretName(c.key.AsText()))});
        }
      }
      calls.push_back({m.key, arena.Object(call)});
    }
  }
  // As in cutModule, the root is always returned, with a resources list that may be empty.
  if (!root && resources.empty() && calls.empty()) return Value::NoValue();
  std::vector<Member> out;
  out.push_back({arena.Text("resources"), arena.List(resources)});
  if (!calls.empty()) out.push_back({arena.Text("module_calls"), arena.Object(calls)});
  return arena.Object(out);
}

Value cutConfiguration(Arena& arena, Value config, const std::set<std::string>& keep) {
  if (!config.is(Kind::kObject)) return plain(arena, config);
  ConfigCut cut;
  // Each kept address is reduced to module path and instance-free address, so several instances
  // collapse into one wanted entry.
  for (const std::string& a : keep) cut.wanted.insert(configAddress(a));
  std::vector<std::string> path;
  std::vector<Member> out;
  // This must run before provider_config is filtered, because it fills cut.provider_keys.
  const Value root = cutConfigModule(arena, config.Find("root_module"), path, cut, true);
  if (!root.IsNoValue()) out.push_back({arena.Text("root_module"), root});
  if (Value providers = config.Find("provider_config"); providers.is(Kind::kObject)) {
    std::vector<Member> used;
    for (const Member& m : providers.Members()) {
      // An entry survives only if a kept resource named it as provider_config_key; provider_config
      // is omitted if none does.
      if (cut.provider_keys.count(std::string(m.key.AsText())) > 0) {
        used.push_back({m.key, plain(arena, m.value)});
      }
    }
    if (!used.empty()) out.push_back({arena.Text("provider_config"), arena.Object(used)});
  }
  return arena.Object(out);
}

void modulesAddresses(Value module, std::vector<std::string>& out) {
  // Uses an explicit stack; visiting order does not matter because ResourceAddresses sorts the
  // result.
  std::vector<Value> todo{module};
  while (!todo.empty()) {
    const Value m = todo.back();
    todo.pop_back();
    if (!m.is(Kind::kObject)) continue;
    if (Value list = m.Find("resources"); list.is(Kind::kList)) {
      for (Value r : list.Items()) {
        if (r.is(Kind::kObject) && r.Find("address").IsText()) {
          out.emplace_back(r.Find("address").AsText());
        }
      }
    }
    if (Value list = m.Find("child_modules"); list.is(Kind::kList)) {
      for (Value c : list.Items()) todo.push_back(c);
    }
  }
}

// Characters an address may contain, including the quotes and brackets of instance keys.
bool addressChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.' ||
         c == '[' || c == ']' || c == '"';
}

}  // namespace

bool SecretName(std::string_view key) {
  // Normalizes a copy, e.g. "DB-Password" becomes "db_password", which contains password.
  std::string k(key);
  for (char& c : k) {
    c = c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return std::any_of(kSecretWords.begin(), kSecretWords.end(),
                     [&](std::string_view w) { return k.find(w) != std::string::npos; });
}

std::vector<std::string> ResourceAddresses(Value doc) {
  std::vector<std::string> out;
  for (std::string_view key : {"resource_changes", "resource_drift"}) {
    if (Value list = field(doc, key); list.is(Kind::kList)) {
      for (Value r : list.Items()) {
        if (r.is(Kind::kObject) && r.Find("address").IsText()) {
          out.emplace_back(r.Find("address").AsText());
        }
      }
    }
  }
  modulesAddresses(field(field(doc, "planned_values"), "root_module"), out);
  modulesAddresses(field(field(doc, "values"), "root_module"), out);
  modulesAddresses(field(field(field(doc, "prior_state"), "values"), "root_module"), out);
  // Sorted and deduplicated, since one resource can appear in several of these places.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::string> NamedIn(std::string_view text, const std::vector<std::string>& addresses) {
  std::vector<std::string> out;
  for (const std::string& a : addresses) {
    // Tries each occurrence until one stands on boundaries; the !a.empty() test keeps an empty
    // address from matching.
    for (size_t at = text.find(a); !a.empty() && at != std::string_view::npos;
         at = text.find(a, at + 1)) {
      const size_t end = at + a.size();
      // For aws_s3_bucket.a, the text "aws_s3_bucket.a is open" matches, but "aws_s3_bucket.ab"
      // and "aws_s3_bucket.a[0]" do not, because b and [ are address characters.
      if ((at == 0 || !addressChar(text[at - 1])) &&
          (end == text.size() || !addressChar(text[end]))) {
        // Each address is reported at most once, in the order of addresses.
        out.push_back(a);
        break;
      }
    }
  }
  return out;
}

Value CutFixture(Arena& arena, Value doc, const std::set<std::string>& keep) {
  std::vector<Member> out;
  // A document that is not an object is copied, with only secret-named keys hidden.
  if (!doc.is(Kind::kObject)) return plain(arena, doc);
  for (const Member& m : doc.Members()) {
    const std::string_view key = m.key.AsText();
    Value v;
    // Only these top-level keys are carried over; any other key reaches the final continue and is
    // dropped.
    if (key == "format_version" || key == "terraform_version") {
      v = plain(arena, m.value);
    } else if (key == "resource_changes" || key == "resource_drift") {
      v = cutResourceList(arena, m.value, keep);
    } else if (key == "planned_values" || key == "values") {
      v = cutValues(arena, m.value, keep, {});
    } else if (key == "prior_state") {
      // A prior_state that is not an object is dropped; otherwise only its version members and its
      // cut values are kept.
      if (!m.value.is(Kind::kObject)) continue;
      std::vector<Member> state;
      for (std::string_view k : {"format_version", "terraform_version"}) {
        if (Value s = m.value.Find(k); !s.IsNoValue())
          state.push_back({arena.Text(k), plain(arena, s)});
      }
      if (Value values = m.value.Find("values"); !values.IsNoValue()) {
        state.push_back({arena.Text("values"), cutValues(arena, values, keep, {})});
      }
      v = arena.Object(state);
    } else if (key == "configuration") {
      v = cutConfiguration(arena, m.value, keep);
    } else {
      continue;
    }
    out.push_back({m.key, v});
  }
  return arena.Object(out);
}

}  // namespace planwarden::testrunner
