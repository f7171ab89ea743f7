export const StoryboardGenNode = () => null;
