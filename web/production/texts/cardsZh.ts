// The production cards' and dialogs' texts, in Chinese.
export const productionCardsZh = {
  "node": {
    "production": {
      "status": {
        "draft": "草稿",
        "approved": "已确认",
        "superseded": "已替代"
      }
    },
    "creativeDocument": {
      "formalVersion": "正式版本",
      "draftVersion": "编辑草稿",
      "sourceCount": "{{count}} 个来源",
      "openHint": "双击打开草稿",
      "emptySection": "尚未填写",
      "revision": "版本 {{number}} · {{status}}",
      "revisionHistory": "版本记录",
      "viewOnlyRevision": "正在查看历史版本，切换到当前草稿后才能编辑。",
      "restoreAsDraft": "从此版本创建草稿",
      "addSection": "添加章节",
      "removeSection": "删除章节",
      "sectionPlaceholder": "使用 Markdown 编写内容",
      "inferred": {
        "confirmedSetting": "已确认设定",
        "character": "角色设定",
        "styleMood": "风格与氛围",
        "storyOverview": "故事概述",
        "section": "章节 {{number}}"
      },
      "shot": {
        "title": "镜头 {{number}}",
        "number": "镜头编号",
        "empty": "镜头内容待补充",
        "add": "添加镜头",
        "remove": "删除镜头",
        "moveUp": "上移镜头",
        "moveDown": "下移镜头",
        "scene": "场景",
        "scenePlaceholder": "这个镜头发生在哪里",
        "narrativeSource": "故事依据",
        "narrativeSourcePlaceholder": "这个镜头来自哪段故事或情节",
        "action": "发生了什么",
        "actionPlaceholder": "角色做了什么，事件如何发展",
        "dialogue": "台词与旁白",
        "dialoguePlaceholder": "这个镜头里要说出或听到的内容",
        "emotion": "情绪目标",
        "emotionPlaceholder": "观众此时应有的感受",
        "visualIntent": "画面意图",
        "visualIntentPlaceholder": "画面需要传达的核心意思"
      },
      "export": {
        "action": "导出交接包",
        "chooseDirectory": "选择交接包的保存位置",
        "approvalRequired": "只有已确认的版本可以导出",
        "completed": "交接包已导出",
        "summary": "已复制 {{copied}} 个媒体文件；{{missing}} 个素材未能复制。",
        "failed": "交接包导出失败，请检查保存位置或素材可用状态。",
        "blocked": "交接包尚未就绪（{{count}} 项必需处理）：{{reasons}}",
        "issue": {
          "revision-not-approved": "交接版本尚未确认",
          "reference-node-missing": "“{{label}}”对应节点已缺失",
          "unsupported-reference-type": "“{{label}}”不是可交付媒体",
          "asset-id-missing": "“{{label}}”没有稳定素材记录",
          "media-still-running": "“{{label}}”仍在生成",
          "provenance-unknown": "“{{label}}”来源不明",
          "license-unknown": "“{{label}}”许可证信息不明",
          "license-restricted": "“{{label}}”被标记为限制使用",
          "model-missing": "“{{label}}”缺少模型记录",
          "cost-unsettled": "“{{label}}”成本尚未结算",
          "review-missing": "“{{label}}”尚未检阅"
        }
      }
    },
    "storyboardPreview": {
      "title": "创建分镜工作台",
      "source": "来源：{{title}} · 正式脚本",
      "summary": "镜头计划建议：{{count}} 个镜头 · 预计 {{duration}} 秒",
      "open": "预览镜头计划",
      "createDraft": "创建工作台草稿",
      "addShot": "添加镜头",
      "removeShot": "移除",
      "shotDescription": "镜头描述",
      "shotSize": "景别",
      "duration": "时长"
    },
    "productionTable": {
      "storyboardFrameCandidateTitle": "镜头 {{shot}} 分镜宫格",
      "shots": "镜头",
      "duration": "总时长",
      "accepted": "已通过",
      "formalVersion": "正式方案",
      "draftVersion": "方案草稿",
      "scriptSourceCount": "{{count}} 个脚本来源",
      "empty": "还没有镜头",
      "emptyShot": "镜头待描述",
      "openHint": "双击编辑完整的分镜工作台",
      "checkScriptUpdate": "检查脚本更新",
      "revisionHistory": "版本记录",
      "revision": "版本 {{number}} · {{status}}",
      "restoreAsDraft": "从此版本创建草稿",
      "noScriptUpdate": "没有可应用的脚本更新。",
      "scriptUpdateDraftReady": {
        "title": "更新后的方案草稿已就绪",
        "description": "检查更新后的镜头，然后确认更新后的方案。"
      },
      "searchShots": "搜索镜头",
      "noMatchingShots": "没有匹配的镜头",
      "moveShotUp": "上移镜头",
      "moveShotDown": "下移镜头",
      "cannotRemoveOnlyShot": "至少保留一个镜头",
      "removeShot": "删除镜头",
      "shotDetail": "镜头 {{shot}}",
      "designTab": "镜头设计",
      "productionTab": "制作进度",
      "columns": {
        "duration": "时长",
        "shotSize": "景别",
        "camera": "运镜",
        "scene": "场景",
        "visualDescription": "画面描述",
        "dialogue": "台词/旁白",
        "soundDirection": "声音设计",
        "imagePrompt": "图片提示词",
        "videoPrompt": "视频提示词"
      },
      "protectField": "保护此字段，不让智能体更新",
      "unprotectField": "允许智能体提议更新此字段",
      "stage": {
        "storyboard": "宫格预演",
        "keyframe": "正式静帧",
        "video": "视频片段"
      },
      "stageCandidateCount": "{{count}} 个候选",
      "candidateAccepted": "已采用",
      "storyboardCandidateUnavailable": "这个分镜候选已无法采用。",
      "keyframeCandidateUnavailable": "这个静帧候选已无法采用。",
      "videoCandidateUnavailable": "这个视频候选已无法采用。",
      "addShot": "添加镜头",
      "confirmUpdatedPlan": "确认更新后的方案",
      "removeShotConfirm": "要从当前分镜方案中删除镜头 {{shot}} 吗？已有的历史结果会保留。",
      "scriptUpdateTitle": "脚本更新检查",
      "scriptUpdateSummary": "{{safe}} 个镜头可以安全更新，{{conflicts}} 个需要复核，{{unchanged}} 个没有变化。",
      "conflictShot": "镜头 {{shot}} 的受保护字段",
      "generatedField": {
        "scene": "场景",
        "visualDescription": "画面描述",
        "dialogue": "台词与旁白",
        "imagePrompt": "图片提示词",
        "videoPrompt": "视频提示词"
      },
      "keepMine": "保留我的",
      "useScript": "采用脚本建议",
      "applyScriptUpdate": "创建更新后的方案草稿",
      "applyScriptStructureUpdate": "按这些变更创建草稿",
      "keepCurrentScriptUpdate": "这次保留当前方案",
      "commitRejected": "改动没有应用：这个工作台的镜头桥接与镜头已不一致，请检查画布上的桥接后重试。",
      "keyframeDraftTitle": "镜头 {{shot}} 单帧草稿",
      "keyframeRevisionDraftTitle": "镜头 {{shot}} 单帧重做草稿",
      "videoDraftTitle": "镜头 {{shot}} 视频草稿",
      "videoRevisionDraftTitle": "镜头 {{shot}} 视频重做草稿",
      "createKeyframeDraft": "制作本镜头的正式静帧",
      "createVideoDraft": "为本镜头制作视频草稿",
      "createStoryboardDraft": "制作分镜宫格",
      "storyboardDraftEmptyShots": "选中镜头没有填写场景、画面等描述，无法生成分镜宫格"
    },
    "shotBridge": {
      "shotsCount": "个镜头"
    }
  },
  "project": {
    "confirmation": {
      "confirm": "确认当前版本",
      "saving": "正在保存确认…",
      "saveFailed": "确认尚未保存，请检查后重试。"
    }
  }
};
