// The shared interface kit.
export { UiButton, UiIconButton, UiChipButton, type UiButtonProps, type UiIconButtonProps } from './buttons';
export { UiCard, UiInput, UiTextAreaField, UiCheckbox, UiRadio, UiOwnForm, type UiCheckboxProps } from './fields';
export { UiSelect, type UiSelectProps, type UiSelectChangeEvent } from './UiSelect';
export { readZoom, type ZoomSource } from './selectOptions';
export { UiModal, type UiModalProps } from './UiModal';
export { UiMenuLayer, OverlayPortal, keepClicksInOverlay, useOverlayEscape, type OverlayLayer, type UiMenuLayerProps } from './overlayLayer';
export { TooltipLayer } from './TooltipLayer';
export { UiCutText, type UiCutTextProps } from './CutText';
export { UiPathText, pathParts, type UiPathTextProps } from './PathText';
export { useMountTransition } from './useMountTransition';
export { useCopyFeedback } from './useCopyFeedback';
export { useTextDraft, afterFrameFallbackMs, type DraftHandOn } from './useTextDraft';
export { cx } from './cx';
export { ConfirmDialog, type ConfirmDialogProps } from './ConfirmDialog';
export { RenderBoundary, type RenderBoundaryProps, type RenderFailure } from './RenderBoundary';
export { ColorLabelMenu, ColorLabelSwatches, useNodeColorMenu, type ColorLabelTable, type ColorLabelMenuProps } from './ColorLabelMenu';
export { InsideMarkdownLink, MarkdownPicture, localPictureAddress, openedThroughHost, withPictureAddresses } from './MarkdownPicture';
