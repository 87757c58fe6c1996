// Field watches through stage evaluation: who is asked for each template of
// a rule, what each hears, and that listening changes no outcome.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "evaluator/evaluator.h"
#include "parser/json.h"
#include "tmpl/exec.h"

namespace planwarden::evaluator {
namespace {

// One watch per template, each writing what it hears into the shared log.
class Watches final : public FieldWatches {
 public:
  // Watches and every One it hands out share this log through shared_ptr, so the log lives as long
  // as any watch; mu guards heard because lookups may report from any thread.
  struct Log {
    std::mutex mu;
    std::map<std::string, std::string> heard;  // "rule/condition" -> "a+ b- "
  };

  // The key joins the rule name and the template kind, so rule "reads" with kCondition becomes
  // "reads/condition".
  std::shared_ptr<tmpl::FieldWatch> Watch(const policy::Rule& rule, RuleTemplate which) override {
    const std::string key =
        rule.Name + (which == RuleTemplate::kCondition ? "/condition" : "/deny");
    std::lock_guard<std::mutex> lock(log_->mu);
    // Indexing creates an empty entry, so a template that looks up no field still appears in
    // heard() as "".
    log_->heard[key];
    return std::make_shared<One>(log_, key);
  }
  // Returns a copy taken under the lock, so the test compares a stable snapshot.
  std::map<std::string, std::string> heard() {
    std::lock_guard<std::mutex> lock(log_->mu);
    return log_->heard;
  }

 private:
  class One final : public tmpl::FieldWatch {
   public:
    One(std::shared_ptr<Log> log, std::string key) : log_(std::move(log)), key_(std::move(key)) {}
    void Looked(const tmpl::Lookup& l) override {
      std::lock_guard<std::mutex> lock(log_->mu);
      // The built mark wins over the missing mark; otherwise "-" means the lookup gave no value
      // and "+" that it found one.
      const char* how = l.built ? "b " : l.result.IsNoValue() ? "- " : "+ ";
      log_->heard[key_] += std::string(l.key.name) + how;
    }

   private:
    std::shared_ptr<Log> log_;
    std::string key_;
  };
  std::shared_ptr<Log> log_ = std::make_shared<Log>();
};

TEST(FieldWatches, EachTemplateOfEachRuleHasItsOwn) {
  policy::Policy p;
  p.PreApply = {
      {"reads", "", "{{ if .a.b }}true{{ end }}", "unused", ""},
      {"misses", "", "{{ .resource_change }}", "{{ with $x := dict \"k\" . }}{{ $x.k }}{{ end }}",
       ""},
  };
  auto doc = parser::ParseJSONBytes(R"({"a": {"b": true}, "resource_changes": []})");
  ASSERT_TRUE(doc);
  const Input input{(*doc)->Root(), *doc};

  // The same policy runs once without watches and once with them, so equal outcomes show that
  // listening changes nothing.
  Evaluator plain(p);
  const Outcome without = plain.Evaluate(input, "pre_apply");
  Evaluator watched(p);
  Watches watches;
  watched.setFieldWatches(&watches);
  const Outcome with = watched.Evaluate(input, "pre_apply");

  ASSERT_FALSE(with.err) << with.err.message();
  ASSERT_EQ(with.violations.size(), 1u);
  ASSERT_EQ(without.violations.size(), 1u);
  EXPECT_EQ(with.violations[0].DenyMessage, without.violations[0].DenyMessage);
  // .a.b reads a then b, both present; resource_change is absent from the document, which has
  // resource_changes; reads/deny is missing because Watch, which records every key it is asked
  // for, was never asked for it.
  const std::map<std::string, std::string> want = {
      {"reads/condition", "a+ b+ "},
      {"misses/condition", "resource_change- "},
      {"misses/deny", "kb "},  // $x is built by dict
  };
  EXPECT_EQ(watches.heard(), want);
}

}  // namespace
}  // namespace planwarden::evaluator
