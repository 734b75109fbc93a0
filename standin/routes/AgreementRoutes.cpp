// Routes of the agreements: the user agreement and the privacy policy, each a short HTML document in the older
// envelope {"code", "message", "data", "timestamp"}. An unknown code answers 404 with a failure envelope.
#include "StandinEnvelopes.h"
#include "StandinServer.h"

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

constexpr int notFoundCode = 404;

struct AgreementText {
    const char* code;
    const char* name;
    const char* version;
    const char* effectiveAt;
    const char* changeNote;
    const char* updatedAt;
    const char* content;
};

// A few paragraphs each, with one external link, one plain-http link and a picture: the client must show the
// text, open only the https link and never fetch the picture.
const AgreementText agreements[] = {
    {"user_agreement", "墨舟用户协议", "v1.2", "2026-01-01 00:00:00", "更新了账号注销说明", "2026-01-01 00:00:00",
     "<h2>一、服务说明</h2>"
     "<p>欢迎使用墨舟。墨舟为你提供从故事创意到短剧视频的创作服务。使用本服务前，请仔细阅读本协议的全部内容。</p>"
     "<h2>二、账号与安全</h2>"
     "<p>你应使用本人手机号注册并妥善保管验证码。因你保管不善导致的损失由你自行承担。</p>"
     "<ul><li>不得转让、出借账号；</li><li>发现异常登录请及时联系客服。</li></ul>"
     "<h2>三、积分与付费</h2>"
     "<p>生成操作按积分计价，已消耗的积分不予退还。详情见"
     "<a href=\"https://example.com/mozhou/points\">积分规则</a>，"
     "旧版说明见<a href=\"http://example.com/mozhou/points-old\">历史页面</a>。</p>"
     "<img src=\"https://example.com/mozhou/banner.png\" alt=\"banner\">"
     "<p>本协议自生效之日起适用。</p>"},
    {"privacy_policy", "墨舟隐私政策", "v1.0", "2026-01-01 00:00:00", "", "2025-12-20 12:00:00",
     "<h2>一、我们收集的信息</h2>"
     "<p>为向你提供登录、创作与支付服务，我们会收集你的手机号、设备信息以及你主动上传的内容。</p>"
     "<h2>二、信息的使用</h2>"
     "<p>我们仅在提供服务所必需的范围内使用你的信息，不会向第三方出售你的个人信息。</p>"
     "<h2>三、你的权利</h2>"
     "<p>你可以在设置中注销账号。更多说明见<a href=\"https://example.com/mozhou/privacy\">隐私中心</a>。</p>"},
};

const AgreementText* agreementFor(const QString& code) {
    for (const auto& agreement : agreements)
        if (code == QLatin1String(agreement.code))
            return &agreement;
    return nullptr;
}

Json detailOf(const AgreementText& agreement) {
    return Json{{"code", agreement.code},
                {"name", agreement.name},
                {"version", agreement.version},
                {"effective_at", agreement.effectiveAt},
                {"change_note", agreement.changeNote},
                {"updated_at", agreement.updatedAt},
                {"content", agreement.content}};
}

} // namespace

void registerAgreementRoutes(StandinServer& server) {
    server.router().get(QStringLiteral("/api/mobile/agreements/:code"), [](const StandinRequest& request) {
        const AgreementText* agreement = agreementFor(request.params.value(QStringLiteral("code")));
        if (!agreement)
            return StandinResponse::json(apiResultFailureBody(notFoundCode, QStringLiteral("协议不存在")), 404);
        return StandinResponse::json(apiResultBody(detailOf(*agreement)));
    });
}

} // namespace mz
