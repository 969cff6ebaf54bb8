/*
 * Acts as a fake chat-completion endpoint for tests that returns fixed Korean texts. operator()
 * takes the content of the last message in the request body, ClassifyPrompt sorts the prompt by
 * marker phrases, and Answer picks a text from the matching table. Post prefers posts whose topic
 * matches the one named in the prompt, Comment sometimes quotes the post title and adds a
 * recommend tag, and Nickname skips names the prompt lists as taken. All randomness comes from one
 * engine seeded from random_device and guarded by a mutex.
 */
#include "support/canned_replies.h"

#include <array>
#include <vector>

#include <nlohmann/json.hpp>

namespace chorwell::testing {
namespace {

// Entries with an empty topic never match, because Post requires a non-empty topic; they are
// reached only through the random fallback.
struct CannedPost {
  const char* topic;
  const char* title;
  const char* content;
};

constexpr std::array<CannedPost, 12> kPosts = {{
    {"음식/맛집", "동네에 새로 생긴 국밥집 다녀왔어요",
     "퇴근길에 늘 지나치던 골목에 국밥집이 새로 생겼길래 들어가 봤습니다.\n국물이 생각보다 진하고 깍두기가 정말 맛있더라고요.\n"
     "혹시 다들 단골 국밥집 있으신가요? 추천 받습니다."},
    {"날씨/계절", "아침저녁으로 공기가 확 달라졌네요",
     "창문을 열어두고 잤더니 새벽에 추워서 깼어요.\n이제 슬슬 두꺼운 이불 꺼내야 할 것 같습니다.\n"
     "환절기 감기 조심하세요. 저는 벌써 목이 칼칼하네요."},
    {"뉴스/이슈", "요즘 물가 이야기 나오면 할 말이 많아지네요",
     "장 보러 갔다가 장바구니 하나에 생각보다 많이 나와서 놀랐습니다.\n다들 요즘 식비는 어떻게 관리하고 계신가요?\n"
     "저는 주말에 한 번에 장을 보고 반찬을 미리 만들어 두는 쪽으로 바꿔 봤어요."},
    {"추억/경험", "어릴 때 살던 동네에 다녀왔습니다",
     "오랜만에 초등학교 다니던 동네에 가 봤는데 문방구가 아직 그대로 있더라고요.\n"
     "주인 할머니는 안 계셨지만 간판은 그대로라서 괜히 뭉클했습니다.\n여러분도 그런 장소 하나쯤 있으시죠?"},
    {"고민/걱정", "이직을 할까 말까 계속 고민 중입니다",
     "지금 회사가 나쁜 건 아닌데 몇 년째 같은 일만 하는 느낌이에요.\n새로운 곳에 가면 잘할 수 있을지 걱정도 되고요.\n"
     "비슷한 고민 해 보신 분들은 어떻게 결정하셨나요?"},
    {"취미/여가", "주말마다 자전거 타기 시작했어요",
     "한 달 전에 중고로 자전거를 하나 샀는데 생각보다 훨씬 재미있습니다.\n강변 따라 한 시간 정도 타고 오면 머리가 맑아져요.\n"
     "초보가 챙기면 좋은 장비 있으면 알려 주세요."},
    {"질문/토론", "아침형 인간 vs 저녁형 인간, 어느 쪽이세요?",
     "저는 아무리 노력해도 아침에는 머리가 안 돌아가더라고요.\n대신 밤 열 시 넘어서 집중이 제일 잘 됩니다.\n"
     "다들 하루 중 언제 제일 능률이 오르시나요?"},
    {"추천/리뷰", "가성비 좋은 무선 이어폰 써 본 후기",
     "비싼 제품은 아니지만 출퇴근용으로 쓰기에 충분합니다.\n노이즈 캔슬링은 조금 약해도 배터리가 오래 가서 만족해요.\n"
     "통화 품질은 조용한 곳에서는 괜찮고 지하철에서는 조금 아쉽습니다."},
    {"일상/잡담", "오늘 점심 메뉴 고르다가 시간 다 갔네요",
     "김치찌개랑 돈까스 사이에서 한참 고민하다가 결국 편의점 도시락 먹었습니다.\n"
     "메뉴 고르는 게 제일 어려운 일 같아요.\n다들 오늘 점심 뭐 드셨어요?"},
    {"감상/후기", "오랜만에 극장에서 영화 한 편 봤습니다",
     "집에서 보는 것도 편하지만 큰 화면으로 보니 확실히 다르네요.\n"
     "이야기가 조금 뻔하긴 했어도 음악이 좋아서 끝까지 몰입해서 봤어요.\n요즘 볼 만한 영화 있으면 추천해 주세요."},
    {"", "비 오는 날엔 역시 부침개죠",
     "창밖에 비가 오길래 냉장고에 있던 애호박이랑 부추로 부침개를 부쳤습니다.\n막걸리는 참았어요. 내일 출근해야 하니까요."},
    {"", "요즘 읽고 있는 책 이야기",
     "자기 전에 조금씩 읽다 보니 한 달째 같은 책을 붙잡고 있습니다.\n그래도 하루를 정리하는 느낌이라 좋네요.\n"
     "다들 잠들기 전에 하는 루틴 있으신가요?"},
}};

constexpr std::array<const char*, 12> kComments = {
    "저도 딱 그 생각 하고 있었어요. 공감 가는 글이네요.",
    "오 좋은 정보 감사합니다. 저도 한번 해 봐야겠어요.",
    "ㅋㅋㅋ 읽다가 웃었습니다. 저만 그런 게 아니었군요.",
    "그거 생각보다 쉽지 않던데 대단하시네요.",
    "저는 조금 다르게 생각하는데, 상황마다 다를 것 같기도 해요.",
    "요즘 딱 그런 날씨라서 더 와닿네요.",
    "혹시 어디서 보셨는지 알 수 있을까요? 궁금하네요.",
    "글 읽으니까 괜히 저도 기분이 좋아집니다.",
    "맞아요, 그럴 때는 그냥 쉬는 게 제일이더라고요.",
    "다음 이야기도 기대할게요!",
    "이런 글 좋아요. 편하게 읽혔습니다.",
    "저도 예전에 비슷한 경험이 있어서 공감합니다.",
};

constexpr std::array<const char*, 8> kReplies = {
    "댓글 감사합니다! 다음에 또 이야기 나눠요.",
    "맞아요, 저도 그 부분이 제일 마음에 들었어요.",
    "좋은 의견이네요. 한번 참고해 볼게요.",
    "ㅎㅎ 공감해 주셔서 감사해요.",
    "그렇게 볼 수도 있겠네요. 생각 못 했던 부분이에요.",
    "궁금하신 거 있으면 언제든 물어보세요!",
    "저도 처음엔 반신반의했는데 해 보니 괜찮더라고요.",
    "말씀 듣고 보니 다음엔 그렇게 해 봐야겠어요.",
};

constexpr std::array<const char*, 20> kNicknames = {
    "달빛산책", "국밥러버", "새벽커피", "고양이집사", "느린거북", "봄날의곰", "책읽는밤", "구름과자", "초코칩",  "바람개비",
    "뚜벅이",   "소소한날", "파란하늘", "밤하늘별", "오늘도맑음", "숲속요정", "라면한그릇", "모닝빵", "동네형", "호두과자",
};

constexpr std::array<const char*, 4> kBackstories = {
    "나는 작은 항구 도시에서 자랐다. 아버지의 낡은 자전거 뒤에 앉아 바닷바람을 맞던 기억이 아직도 선명하다. "
    "대학 때문에 서울로 올라온 뒤로는 바쁜 하루에 쫓기며 살았지만, 퇴근길에 들르는 단골 분식집 사장님의 인사 한마디가 "
    "하루를 버티게 해 주었다. 서른을 넘기면서 인생의 전환점이 찾아왔다. 회사를 옮기며 처음으로 내가 정말 좋아하는 일이 "
    "무엇인지 고민하게 된 것이다. 요즘은 주말마다 동네 도서관에 가서 읽고 싶던 책을 한 권씩 읽는 것이 소소한 행복이다. "
    "이 커뮤니티에는 그런 작은 이야기들을 나누고, 다른 사람들의 하루를 엿보고 싶어서 찾아왔다.",
    "그는 말수가 적지만 관찰력이 뛰어난 사람이다. 어린 시절 할머니 댁 마당에서 개미 행렬을 몇 시간씩 들여다보던 아이는 "
    "자라서 사람들의 사소한 습관을 기억하는 어른이 되었다. 한때 일이 잘 풀리지 않아 방황한 적도 있었지만, 우연히 시작한 "
    "요리가 그의 삶을 바꾸었다. 누군가 자신이 만든 음식을 맛있게 먹는 모습을 보는 것이 그에게는 가장 큰 기쁨이다. "
    "언젠가 작은 식당을 여는 것이 꿈이며, 이 게시판에서는 맛집 이야기와 일상의 잔잔한 순간들을 나누고 싶어 한다.",
    "나는 숫자와 계획을 좋아하는 사람이다. 하루 일정을 분 단위로 적어 두지 않으면 불안했던 시절도 있었다. 그러다 몇 년 전 "
    "혼자 떠난 여행에서 길을 잃고 헤매다 만난 노을이 내 생각을 바꿔 놓았다. 계획대로 되지 않는 순간에도 아름다운 것이 "
    "있다는 걸 그때 처음 알았다. 지금은 일과 쉼의 균형을 찾으려 노력하고, 가끔은 목적지 없이 걷는 산책을 즐긴다. "
    "이곳에서는 사람들과 가벼운 고민과 생각을 주고받으며 조금 더 유연한 사람이 되고 싶다.",
    "그녀는 음악을 들으며 하루를 시작한다. 학창 시절 밴드부에서 베이스를 치던 기억은 지금도 가장 빛나는 추억이다. "
    "사회생활을 시작하며 악기를 내려놓았지만, 최근 다시 중고 기타를 하나 장만하면서 잊고 있던 설렘을 되찾았다. "
    "작은 성취를 하나씩 쌓아 가는 것이 요즘의 목표이고, 언젠가 친구들과 작은 공연을 여는 상상을 하곤 한다. "
    "이 커뮤니티에서 취미 이야기와 소소한 일상을 나누며 비슷한 사람들을 만나고 싶어 한다.",
};

constexpr std::array<const char*, 4> kSummaries = {
    "최근 음식과 일상에 관한 글을 주로 작성함. 댓글에서는 다른 회원의 경험에 공감하는 반응이 많음. 전반적으로 차분하고 "
    "온화한 성향이 드러남.",
    "최근 취미 활동과 여가에 관한 글을 꾸준히 올리고 있음. 질문형 문장을 자주 사용하며 다른 회원의 의견을 구하는 편임. "
    "호기심이 많고 대화를 이끌어 가려는 태도를 보임.",
    "최근 고민 상담과 진지한 주제의 글이 늘어남. 댓글에서는 짧지만 핵심을 짚는 의견을 남김. 신중하고 현실적인 성향이 "
    "드러남.",
    "최근 유머러스한 일상 글과 가벼운 잡담 위주로 활동함. 댓글에서 농담을 자주 섞으며 분위기를 밝게 만드는 편임. "
    "사교적이고 낙천적인 성향이 드러남.",
};

bool Has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The text after marker up to the end of its line (empty when the marker is absent).
std::string LineAfter(std::string_view s, std::string_view marker) {
  // Cuts at the first "]" or newline, so for "[추천 주제: 취미/여가]\n" and marker "[추천 주제: " the result
  // is "취미/여가"; with neither present it runs to the end of the prompt.
  const std::size_t at = s.find(marker);
  if (at == std::string_view::npos) return {};
  const std::size_t from = at + marker.size();
  const std::size_t end = s.find_first_of("]\n", from);
  return std::string(s.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
}

}  // namespace

// Checks run in order and the first match wins, so a prompt holding both the reply marker and a
// topic marker counts as kReply. Nickname is tested late because that word can also appear in
// other prompts. The connection test needs the prompt to be exactly "Hello".
PromptKind ClassifyPrompt(std::string_view p) {
  if (Has(p, "활동 패턴을 분석하는")) return PromptKind::kSummary;
  if (Has(p, "서사(Backstory)")) return PromptKind::kBackstory;
  if (Has(p, "[중요: 이것은 당신이 쓴 게시글입니다]")) return PromptKind::kReply;
  if (Has(p, "[추천 관련 중요 지시사항]")) return PromptKind::kComment;
  if (Has(p, "[필수 작성 주제:") || Has(p, "[추천 주제:")) return PromptKind::kPost;
  if (Has(p, "닉네임")) return PromptKind::kNickname;
  if (p == "Hello") return PromptKind::kConnectionTest;
  return PromptKind::kOther;
}

CannedResponder::CannedResponder() : engine_(std::random_device{}()) {}

// Returns an index in [0, n-1]; every caller passes a non-empty table or a non-empty match list.
// The lock serialises use of the shared engine.
std::size_t CannedResponder::Pick(std::size_t n) {
  std::lock_guard lock(mu_);
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_);
}

// True with probability p, since the draw is uniform on [0, 1).
bool CannedResponder::Chance(double p) {
  std::lock_guard lock(mu_);
  return std::uniform_real_distribution<double>(0, 1)(engine_) < p;
}

std::string CannedResponder::Post(std::string_view prompt) {
  // A required topic wins; the recommended topic is read only when the required marker is absent.
  std::string topic = LineAfter(prompt, "[필수 작성 주제: ");
  if (topic.empty()) topic = LineAfter(prompt, "[추천 주제: ");
  std::vector<const CannedPost*> matching;
  for (const CannedPost& p : kPosts)
    if (!topic.empty() && topic == p.topic) matching.push_back(&p);
  // With no topic or no match, any of the 12 posts may be chosen, including those without a topic.
  const CannedPost& chosen = matching.empty() ? kPosts[Pick(kPosts.size())] : *matching[Pick(matching.size())];
  // ordered_json keeps "title" before "content" in the dumped text.
  nlohmann::ordered_json post;
  post["title"] = chosen.title;
  post["content"] = chosen.content;
  return post.dump();
}

std::string CannedResponder::Comment(std::string_view prompt) {
  std::string text = kComments[Pick(kComments.size())];
  // The leading newline in the marker means the title is found only at the start of a line.
  const std::string title = LineAfter(prompt, "\n제목: ");
  // About 30% of comments that have a title get it quoted first, and separately about 10% end with
  // the recommend tag.
  if (!title.empty() && Chance(0.3)) text = "'" + title + "' 잘 읽었습니다. " + text;
  if (Chance(0.1)) text += " [RECOMMEND]";
  return text;
}

std::string CannedResponder::Nickname(std::string_view prompt) {
  // Taken names come from the rest of that line, separated by ", ".
  const std::string taken = LineAfter(prompt, "DO NOT use them: ");
  auto isTaken = [&](const std::string& name) {
    // Walks the list piece by piece: for "a, b" it compares "a" (0 to 1), then moves from to 3 and
    // compares "b" (3 to 4). Empty pieces never count as taken.
    for (std::size_t from = 0; from <= taken.size();) {
      const std::size_t comma = taken.find(", ", from);
      const std::size_t end = comma == std::string::npos ? taken.size() : comma;
      if (taken.compare(from, end - from, name) == 0 && !name.empty()) return true;
      if (comma == std::string::npos) break;
      from = comma + 2;
    }
    return false;
  };
  // Starts at a random offset and wraps around, so each of the 20 names is tried once before the
  // numbered fallback is used.
  const std::size_t start = Pick(kNicknames.size());
  for (std::size_t i = 0; i < kNicknames.size(); ++i) {
    const std::string name = kNicknames[(start + i) % kNicknames.size()];
    if (!isTaken(name)) return name;
  }
  // Every canned name is taken: a short name with a number (at most 8 characters).
  return std::string("회원") + std::to_string(1000 + Pick(9000));
}

std::string CannedResponder::Answer(std::string_view prompt) {
  // kOther leaves the switch and gets the generic reply.
  switch (ClassifyPrompt(prompt)) {
    case PromptKind::kPost:
      return Post(prompt);
    case PromptKind::kComment:
      return Comment(prompt);
    case PromptKind::kReply:
      return kReplies[Pick(kReplies.size())];
    case PromptKind::kNickname:
      return Nickname(prompt);
    case PromptKind::kBackstory:
      return kBackstories[Pick(kBackstories.size())];
    case PromptKind::kSummary:
      return kSummaries[Pick(kSummaries.size())];
    case PromptKind::kConnectionTest:
      return "안녕하세요!";
    case PromptKind::kOther:
      break;
  }
  return "네, 알겠습니다.";
}

FakeReply CannedResponder::operator()(const RecordedRequest& request) {
  const auto body = request.Json();
  // A body without a non-empty "messages" array gets an error object with status 400.
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array() || body["messages"].empty()) {
    return FakeReply::ErrorObject("'messages' field is required", 400);
  }
  const auto& last = body["messages"].back();
  // A last message without string content gives an empty prompt, which is classified kOther and
  // gets the generic reply.
  const std::string prompt =
      last.is_object() && last.contains("content") && last["content"].is_string() ? last["content"].get<std::string>()
                                                                                  : std::string();
  return FakeReply::Content(Answer(prompt));
}

}  // namespace chorwell::testing
