/*
 * Builds the demonstration phrase library in the knowledge base, then the template kinds and names
 * of the diagnosis data page. fill walks Library from top to bottom and hangs each row under the
 * last row seen one level higher, so the order of the table is its tree. Cases get their findings
 * and impression children from insertCaseDiaNode, and their texts are then written into those
 * children. Phrases keep their text on their own node. The Kinds table becomes plain rows linked
 * by key.
 */
#include "data/DemoPhrases.h"

#include "data/Database.h"
#include "data/KnowledgeBase.h"

#include <QString>

namespace {

// One node of the library. Level 0 is a body part, 1 a category, 2 a phrase ("1" findings,
// "2" impression: text) or a template ("N" normal report, "T" typical case: text is the
// findings, diag the impression). Templates are one line, as the editors take only the
// first; phrases may have several, each inserted by its own marker.
struct Row
{
    // Chooses the parent: 0 puts the row at the top level, while 1 or 2 puts it under the latest
    // row of the level above.
    int level;
    // A single character stored as the node's tag; 'N' and 'T' make the row a case.
    char16_t tag;
    const char16_t* name;
    // Null for body parts and categories, which then get no description.
    const char16_t* text;
    // Null for phrases; if a case had none, its impression child would get an empty text.
    const char16_t* diag;
};

// Order is significant: a category must follow its body part, and every phrase or template must
// follow its category, because parents are taken from the rows before.
const Row Library[] = {
    {0, u'C', u"肝胆胰脾", nullptr, nullptr},
    {1, u'C', u"正常", nullptr, nullptr},
    {2, u'N', u"肝胆胰脾正常",
     u"肝脏大小形态正常，包膜光滑，实质回声@均匀^细密均匀@，肝内管道结构清晰，门静脉主干内径约@10^"
     u"11^12^13@mm。"
     u"胆囊大小正常，壁光滑，腔内未见异常回声。胰腺大小形态正常，实质回声均匀，主胰管未见扩张。"
     u"脾脏厚约@30^32^35^38@mm，实质回声均匀。",
     u"肝、胆、胰、脾@未见明显异常^声像图未见异常@"},
    {1, u'C', u"肝脏", nullptr, nullptr},
    {2, u'1', u"肝脏所见",
     u"肝脏大小@正常^增大^缩小@，形态@规则^失常@，包膜@光滑^欠光滑^呈锯齿状@。"
     u"*肝实质回声@均匀^增粗^细密增强、后方衰减@，肝内管道结构@清晰^显示欠清@。"
     u"*门静脉主干内径约@11^12^13^14@mm，血流方向@正常^离肝@。",
     nullptr},
    {2, u'2', u"肝脏提示",
     u"@脂肪肝（轻度）^脂肪肝（中度）^脂肪肝（重度）^肝实质回声增粗@*肝@囊肿^多发囊肿@"
     u"*肝内实性占位，@考虑血管瘤^性质待定，建议进一步检查@",
     nullptr},
    {2, u'T', u"脂肪肝",
     u"肝脏大小@正常^饱满^增大@，包膜光滑，实质回声@细密增强^明显增强@，后方回声@轻度^明显@衰减，"
     u"肝内管道结构@显示尚清^显示欠清@。胆囊、胰腺、脾脏未见明显异常。",
     u"@轻度^中度^重度@脂肪肝"},
    {2, u'T', u"肝囊肿",
     u"肝脏大小形态正常，包膜光滑，肝@右叶^左叶^内@探及@一个^多个@无回声区，较大者约@10×8^15×12^"
     u"20×18^30×25@mm，"
     u"壁薄光滑，后方回声增强，CDFI：内未见血流信号。",
     u"肝@囊肿^多发囊肿@"},
    {1, u'C', u"胆囊", nullptr, nullptr},
    {2, u'1', u"胆囊所见",
     u"胆囊大小@正常^增大^缩小@，壁@光滑^毛糙^增厚@，厚约@2^3^4^5@mm。"
     u"*胆囊腔内@未见异常回声^探及强回声团，后伴声影，随体位改变移动@。"
     u"*胆总管内径约@4^5^6^8@mm，管腔内@未见异常回声^可见强回声@。",
     nullptr},
    {2, u'2', u"胆囊提示",
     u"@胆囊结石^胆囊多发结石^胆囊泥沙样结石@*@胆囊息肉样病变^胆囊壁胆固醇结晶@*@慢性胆囊炎^"
     u"慢性胆囊炎声像@",
     nullptr},
    {2, u'T', u"胆囊结石",
     u"胆囊大小@正常^增大@，壁@光滑^毛糙^增厚@，腔内探及@一个^多个@强回声团，较大者约@5×4^8×6^"
     u"12×10^20×15@mm，"
     u"后方伴声影，随体位改变@移动^不移动@。",
     u"胆囊@结石^多发结石^结石伴慢性胆囊炎@"},
    {2, u'T', u"胆囊息肉",
     u"胆囊大小正常，壁光滑，于@体部^底部^颈部@壁上探及@一个^多个@高回声，大小约@3×2^4×3^6×4^8×6@"
     u"mm，"
     u"后方无声影，不随体位改变移动，CDFI：@未见明显血流信号^可见点状血流信号@。",
     u"胆囊@息肉样病变^多发息肉样病变@，建议定期复查"},
    {1, u'C', u"胰腺脾脏", nullptr, nullptr},
    {2, u'1', u"胰腺所见",
     u"胰腺大小@正常^增大@，形态规则，实质回声@均匀^不均匀^增强@，主胰管@未见扩张^扩张，内径约3mm@"
     u"。",
     nullptr},
    {2, u'1', u"脾脏所见",
     u"脾脏厚约@30^35^40^45^50@mm，肋下@未及^可及@，实质回声均匀，脾门静脉内径约@6^7^8^10@mm。",
     nullptr},
    {2, u'2', u"胰脾提示", u"@胰腺未见明显异常^胰腺回声增强@*@脾脏未见明显异常^脾大@", nullptr},

    {0, u'C', u"甲状腺", nullptr, nullptr},
    {1, u'C', u"正常", nullptr, nullptr},
    {2, u'N', u"甲状腺正常",
     u"甲状腺左右叶及峡部大小形态正常，包膜完整，实质回声@均匀^欠均匀@，未见明显结节，"
     u"CDFI：腺体内血流信号@未见异常^稍丰富@。双侧颈部@未见明显异常肿大淋巴结^"
     u"可见数个淋巴结，皮髓质分界清@。",
     u"甲状腺@未见明显异常^声像图未见异常@"},
    {1, u'C', u"结节", nullptr, nullptr},
    {2, u'1', u"结节描述",
     u"甲状腺@右叶^左叶^峡部@@上极^中部^下极@探及一@低回声^等回声^高回声^囊实混合回声^无回声@结节，"
     u"大小约@5×4^8×6^10×8^15×12@mm，"
     u"*边界@清^欠清^不清@，形态@规则^不规则@，纵横比@<1^>1@，内部@未见^可见@点状强回声。"
     u"*CDFI：结节@周边^内部^周边及内部@可见@点状^条状^丰富@血流信号。",
     nullptr},
    {2, u'2', u"结节提示",
     u"甲状腺@右叶^左叶^双侧@@结节^多发结节@（C-TIRADS "
     u"@3^4a^4b^4c^5@类）*建议@定期复查^细针穿刺活检^结合临床@",
     nullptr},
    {2, u'T', u"结节 C-TIRADS 3类",
     u"甲状腺大小形态正常，包膜完整，实质回声均匀。@右叶^左叶@探及一@等回声^低回声^囊实混合回声@"
     u"结节，"
     u"大小约@6×5^8×6^12×9@mm，边界清，形态规则，纵横比<1，内未见点状强回声，CDFI：周边可见@点状^"
     u"环状@血流信号。",
     u"甲状腺@右叶^左叶@结节（C-TIRADS 3类）"},
    {2, u'T', u"结节 C-TIRADS 4a类",
     u"甲状腺大小形态正常，@右叶^左叶@@中部^下极^上极@探及一低回声结节，大小约@5×4^7×6^9×7@mm，"
     u"边界@欠清^清@，形态@欠规则^规则@，纵横比<1，内@可见^未见@点状强回声，CDFI：内部可见@少许^"
     u"点状@血流信号。",
     u"甲状腺@右叶^左叶@实性结节（C-TIRADS 4a类），建议@细针穿刺活检^定期复查@"},
    {1, u'C', u"弥漫性病变", nullptr, nullptr},
    {2, u'T', u"桥本甲状腺炎",
     u"甲状腺@弥漫性增大^大小正常^缩小@，峡部厚约@4^5^6^8@mm，实质回声@减低、不均匀^"
     u"增粗、呈网格样改变@，"
     u"CDFI：腺体内血流信号@丰富^稍丰富^未见明显增多@。",
     u"甲状腺弥漫性病变，@考虑桥本甲状腺炎^请结合甲功检查@"},

    {0, u'C', u"乳腺", nullptr, nullptr},
    {1, u'C', u"正常", nullptr, nullptr},
    {2, u'N', u"乳腺正常",
     u"双侧乳腺腺体层厚度@正常^稍增厚@，结构@清晰^稍紊乱@，回声@均匀^欠均匀@"
     u"，未见明显占位性病变，导管未见扩张。"
     u"CDFI：腺体内未见异常血流信号。双侧腋下未见明显肿大淋巴结。",
     u"双侧乳腺@未见明显异常^声像图未见异常@"},
    {1, u'C', u"病变", nullptr, nullptr},
    {2, u'1', u"乳腺结节描述",
     u"@左乳^右乳@@外上^外下^内上^内下@象限@2^3^9^10@点钟方向距乳头约@15^20^30@mm处探及一@低回声^"
     u"等回声^无回声@结节，"
     u"大小约@8×5^12×8^15×10@mm，*边界@清^欠清@，形态@规则^不规则@，@平行^非平行@位生长，后方回声@"
     u"无改变^增强^衰减@。"
     u"*CDFI：@未见明显血流信号^周边可见点状血流信号^内部可见丰富血流信号@。",
     nullptr},
    {2, u'2', u"乳腺提示", u"@左乳^右乳@结节（BI-RADS @2^3^4a^4b@类）*双侧乳腺增生", nullptr},
    {2, u'T', u"乳腺增生",
     u"双侧乳腺腺体层@增厚^稍增厚@，结构紊乱，回声@强弱不均^呈斑片状@，"
     u"@未见明显占位性病变^可见数个小无回声区，较大者约5×3mm@。CDFI：腺体内未见异常血流信号。",
     u"双侧乳腺@增生^增生伴小囊肿@"},
    {2, u'T', u"乳腺纤维腺瘤",
     u"@左乳^右乳@@外上^外下^内上^内下@象限探及一低回声结节，大小约@10×6^15×9^20×12@mm，边界清，"
     u"形态@规则^呈浅分叶状@，平行位生长，内部回声均匀，后方回声@无改变^稍增强@，CDFI：周边可见@"
     u"点状^条状@血流信号。",
     u"@左乳^右乳@实性结节（BI-RADS 3类），考虑纤维腺瘤"},

    {0, u'C', u"心脏", nullptr, nullptr},
    {1, u'C', u"正常", nullptr, nullptr},
    {2, u'N', u"心脏正常",
     u"各房室内径正常，室间隔及左室后壁厚度正常，运动@协调^幅度正常@"
     u"。各瓣膜形态结构及启闭未见异常，"
     u"大动脉关系正常。CDFI：各瓣口未见明显异常血流。左室射血分数约@60^65^70@%。",
     u"心脏结构及@功能^血流@未见明显异常"},
    {1, u'C', u"病变", nullptr, nullptr},
    {2, u'1', u"瓣膜所见",
     u"二尖瓣@形态正常^前叶脱垂^增厚、回声增强@，CDFI：收缩期左房内可见@少量^中量^大量@反流信号。"
     u"*三尖瓣CDFI：收缩期右房内可见@少量^中量@反流信号，估测肺动脉收缩压约@30^40^50@mmHg。",
     nullptr},
    {2, u'2', u"心脏提示",
     u"二尖瓣反流（@轻度^中度^重度@）*三尖瓣反流（@轻度^中度@）*左室舒张功能减低", nullptr},
    {2, u'T', u"二尖瓣反流",
     u"左房内径@正常^增大@，余房室内径正常。二尖瓣@形态正常^前叶脱垂^瓣叶增厚@，关闭@尚可^欠佳@，"
     u"CDFI：收缩期左房内可见@少量^中量^大量@反流信号，反流束@局限于瓣口附近^达左房中部^达左房顶部@"
     u"。",
     u"二尖瓣反流（@轻度^中度^重度@）"},
    {2, u'T', u"左室舒张功能减低",
     u"各房室内径正常，室间隔及左室后壁厚度@正常^稍增厚@，运动协调。二尖瓣口血流频谱E峰@<^=@A峰，"
     u"组织多普勒e'@<^>@a'。左室射血分数约@58^62^66@%。",
     u"左室舒张功能减低，收缩功能@正常^未见明显异常@"},
};

// Kinds and phrases of the diagnosis data page.
const struct
{
    const char16_t* kind;
    // Each name becomes one DD_TemplateName row under its kind.
    std::initializer_list<const char16_t*> names;
} Kinds[] = {
    {u"肝胆", {u"脂肪肝", u"肝囊肿", u"胆囊结石", u"胆囊息肉样病变", u"慢性胆囊炎"}},
    {u"甲状腺", {u"甲状腺结节", u"桥本甲状腺炎", u"结节性甲状腺肿"}},
    {u"乳腺", {u"乳腺增生", u"乳腺纤维腺瘤", u"乳腺囊肿"}},
    {u"心脏", {u"二尖瓣反流", u"三尖瓣反流", u"左室舒张功能减低"}},
};

// nullptr maps to a null QString; any other pointer must end in a zero character, since fromUtf16
// reads up to it.
QString text(const char16_t* t)
{
    return t ? QString::fromUtf16(t) : QString();
}

} // namespace

void DemoPhrases::fill(const Database& db)
{
    const KnowledgeBase kb(db);
    // Holds the ids of the latest level-0 and level-1 nodes; the third slot is never written.
    // Tracing the first rows: the body part gets parent 0 and puts its id A into slot 0, its
    // category gets parent A and puts id B into slot 1, and the normal report below it gets parent
    // B.
    int parents[3] = {0, 0, 0};
    for (const Row& r : Library) {
        const QString tag(QChar(r.tag));
        const bool isCase = r.tag == u'N' || r.tag == u'T';
        const int parent = r.level > 0 ? parents[r.level - 1] : 0;
        const int id = kb.insertCaseDiaNode(parent, text(r.name), tag, isCase);
        // Only body parts and categories can become parents; phrases and templates stay leaves.
        if (r.level < 2)
            parents[r.level] = id;
        if (isCase) {
            // These are the two children just created. The child tagged "1" gets the findings
            // text, and the other (tag "2") gets the impression from diag.
            for (const KnowledgeBase::Node& n : kb.getChild(id))
                kb.updateNode(n.id, n.tag == QLatin1String("1") ? text(r.text) : text(r.diag), {},
                              KnowledgeBase::UpdateAction::Text);
        } else if (r.text) {
            // A phrase stores its text, markers and all, on its own node; updateNode caps the
            // length.
            kb.updateNode(id, text(r.text), {}, KnowledgeBase::UpdateAction::Text);
        }
    }
    for (const auto& k : Kinds) {
        // The value insertRow returns is used as the templatekind_key of the names that follow, so
        // the kind must be inserted before them.
        const qint64 kind =
            db.insertRow(QStringLiteral("DD_TemplateKind"), QStringLiteral("templatekind_key"),
                         {{QStringLiteral("templatekind_name"), text(k.kind)}});
        for (const char16_t* name : k.names)
            db.insertRow(QStringLiteral("DD_TemplateName"), QStringLiteral("templatename_key"),
                         {{QStringLiteral("templatekind_key"), kind},
                          {QStringLiteral("templatename_name"), text(name)}});
    }
}
