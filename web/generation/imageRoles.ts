// The roles by which a node holding an image feeds a generation: the relation
// outputs of the upload, image and result nodes.
export const imageRoles = ['image-to-image-reference', 'image-to-video-first-frame', 'image-to-video-last-frame', 'image-to-video-reference'];
