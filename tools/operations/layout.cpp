// The layout fmt gives a naming file, so that two copies compare line by
// line: entries in numeric order, one a line, "en" and "cn" first, texts
// unescaped UTF-8, the file's line ending; every number, true, false and
// null as the file writes it. The entries, their texts and where every other
// value stands come from the tool's one reading (membersOf); those other
// values are written again in the compact form here.
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "diagnostics.h"
#include "operations.h"

namespace tool {
namespace {

// A naming file's value as fmt rewrites it: strings as the JSON library
// reads them (escapes resolved), every other scalar as the file writes it,
// members in the order of the file.
struct Node {
    enum Kind { Object, Array, String, Scalar } kind = Scalar;
    std::string text;                                   // String: its text; Scalar: as written
    std::vector<std::pair<std::string, Node>> members;  // Object
    std::vector<Node> items;                            // Array
};

// The numbers of `bytes` as written, in the order of the file: the JSON
// library hands over only their values, and 1.50, 1E2 or a 23-digit integer
// must come out as they went in. For a file the JSON library reads.
std::vector<std::string_view> numberTexts(std::string_view bytes) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < bytes.size();) {
        const char c = bytes[i];
        if (c == '"') {
            for (++i; i < bytes.size() && bytes[i] != '"'; ++i)
                if (bytes[i] == '\\') ++i;
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = i;
            while (i < bytes.size() && (bytes[i] == '-' || bytes[i] == '+' || bytes[i] == '.' || bytes[i] == 'e' ||
                                        bytes[i] == 'E' || (bytes[i] >= '0' && bytes[i] <= '9')))
                ++i;
            out.push_back(bytes.substr(start, i - start));
        } else {
            ++i;
        }
    }
    return out;
}

// Builds the Node tree from the JSON library's reading. A name repeated in
// one object keeps its first place and its last value, as the library's
// ordered reading does; each object finds its names through an index, so a
// file of a hundred thousand entries takes no longer than its reading.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit TreeBuilder(std::string_view bytes) : numbers_(numberTexts(bytes)) {}
    Node root;

    bool null() override { return scalar("null"); }
    bool boolean(bool b) override { return scalar(b ? "true" : "false"); }
    bool number_integer(number_integer_t) override { return number(); }
    bool number_unsigned(number_unsigned_t) override { return number(); }
    bool number_float(number_float_t, const string_t&) override { return number(); }
    bool string(string_t& s) override {
        Node n;
        n.kind = Node::String;
        n.text = std::move(s);
        return place(std::move(n));
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override {
        Node n;
        n.kind = Node::Object;
        return open(std::move(n));
    }
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        Node n;
        n.kind = Node::Array;
        return open(std::move(n));
    }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Open {
        Node* node;
        std::unordered_map<std::string, std::size_t> index;  // Object: name to place
    };

    bool number() {
        if (next_ >= numbers_.size()) return false;
        return scalar(std::string(numbers_[next_++]));
    }
    bool scalar(std::string text) {
        Node n;
        n.text = std::move(text);
        return place(std::move(n));
    }
    // Puts `n` where the reading stands; the node it became.
    Node* put(Node n) {
        if (stack_.empty()) {
            root = std::move(n);
            return &root;
        }
        Open& top = stack_.back();
        if (top.node->kind == Node::Array) {
            top.node->items.push_back(std::move(n));
            return &top.node->items.back();
        }
        const auto [it, added] = top.index.emplace(key_, top.node->members.size());
        if (added) {
            top.node->members.emplace_back(key_, std::move(n));
            return &top.node->members.back().second;
        }
        top.node->members[it->second].second = std::move(n);
        return &top.node->members[it->second].second;
    }
    bool place(Node n) {
        put(std::move(n));
        return true;
    }
    // A container is filled where it stands: its parent's vector never
    // grows while it is open, so the pointer holds.
    bool open(Node n) {
        stack_.push_back({put(std::move(n)), {}});
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    std::vector<std::string_view> numbers_;
    std::size_t next_ = 0;
    std::string key_;
    std::vector<Open> stack_;
};

std::string quoted(const std::string& text) { return nlohmann::json(text).dump(-1, ' ', false); }

// The compact form: {"a":1,"b":[true,"x"]}, scalars as written.
void compact(const Node& n, std::string& out) {
    switch (n.kind) {
    case Node::String: out += quoted(n.text); return;
    case Node::Scalar: out += n.text; return;
    case Node::Array:
        out += '[';
        for (std::size_t i = 0; i < n.items.size(); ++i) {
            if (i > 0) out += ',';
            compact(n.items[i], out);
        }
        out += ']';
        return;
    case Node::Object:
        out += '{';
        for (std::size_t i = 0; i < n.members.size(); ++i) {
            if (i > 0) out += ',';
            out += quoted(n.members[i].first) + ':';
            compact(n.members[i].second, out);
        }
        out += '}';
        return;
    }
}

std::string compact(const Node& n) {
    std::string out;
    compact(n, out);
    return out;
}

// The value at [from, to) of `bytes` in the compact form.
std::string compactAt(std::string_view bytes, std::size_t from, std::size_t to) {
    const std::string_view value = bytes.substr(from, to - from);
    TreeBuilder tree(value);
    nlohmann::json::sax_parse(value.begin(), value.end(), &tree, nlohmann::json::input_format_t::json, false);
    return compact(tree.root);
}

// "{"en": …, "cn": …, then the other members in their order}": a repeated
// name at its first place with its last value, as the JSON library reads it.
std::string entryText(std::string_view bytes, const Member& m) {
    const bool members = !m.texts.empty() || !m.otherNames.empty();
    if (m.type != nlohmann::json::value_t::object || !members) return compactAt(bytes, m.valueAt, m.valueEnd);
    std::vector<std::string> parts;
    for (const char* name : {"en", "cn"}) {
        const auto found = m.texts.find(name);
        if (found == m.texts.end()) continue;
        const Text& t = found->second.back();
        parts.push_back(
            quoted(name) + ": " +
            (t.type == nlohmann::json::value_t::string ? quoted(t.value) : compactAt(bytes, t.valueAt, t.valueEnd)));
    }
    std::vector<std::string_view> names;
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < m.otherNames.size(); ++i)
        if (last.insert_or_assign(m.otherNames[i].first, i).second) names.push_back(m.otherNames[i].first);
    for (const std::string_view name : names) {
        const auto& [from, to] = m.otherValues[last[name]];
        parts.push_back(quoted(std::string(name)) + ": " + compactAt(bytes, from, to));
    }
    std::string out = "{";
    for (const auto& p : parts) out += (out.size() > 1 ? ", " : "") + p;
    return out + "}";
}

}  // namespace

std::string canonicalForm(const std::string& bytes) {
    const std::vector<Member> members = membersOf(bytes).value_or(std::vector<Member>{});
    const auto lf = bytes.find('\n');
    const std::string eol = lf != std::string::npos && lf > 0 && bytes[lf - 1] == '\r' ? "\r\n" : "\n";
    const std::vector<const Member*> kept = eachNameOnce(members);
    if (kept.empty()) return "{}" + eol;
    std::vector<std::string_view> keys;
    for (const Member* m : kept) keys.push_back(m->key);
    const std::vector<std::size_t> order = fileOrder(keys);
    std::string out = "{" + eol;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Member& m = *kept[order[i]];
        out += "  " + quoted(m.key) + ": " + entryText(bytes, m) + (i + 1 < order.size() ? "," : "") + eol;
    }
    return out + "}" + eol;
}

}  // namespace tool
